// The program on a PostgreSQL server as if across a network: the catalogue
// copied into a server of the benchmark's own, reached through a proxy on
// the loopback that holds every piece of data for a one-way delay (0, 1, 5
// and 20 ms). For each delay: the first films on the screen from the start,
// a sort, the filter, opening the editor, a saved edit and a lending, each
// timed once with its round trips counted at the proxy, beside the same
// statements with the same values sent by libpq alone, one after another,
// on a connection made beforehand, every value of every row read (a write's
// own transaction rolled back). Prints a table.
//
//   filmcat_delays [--films=N] [--data=FOLDER]
#include "app/Program.h"
#include "bench/Compare.h"
#include "data/DataAccess.h"
#include "data/ServerCatalogue.h"
#include "data/Service.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/DelayProxy.h"
#include "tests/support/PgCluster.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Step {
    const char *name;
    std::function<void(TFReg &)> run;
};

struct Measured {
    double ms = 0;
    int trips = 0;
};

// The statements the program sent, run again by libpq alone.
Measured alone(PGconn *db, DelayProxy &proxy, const std::vector<DelayProxy::Sent> &sent)
{
    proxy.resetCount();
    QElapsedTimer timer;
    timer.start();
    for (const DelayProxy::Sent &statement : sent) {
        // What the program committed stays out: its write is tried, not kept.
        const QByteArray sql = statement.sql == "COMMIT" ? QByteArray("ROLLBACK") : statement.sql;
        std::vector<const char *> values;
        for (const std::optional<QByteArray> &value : statement.values)
            values.push_back(value ? value->constData() : nullptr);
        PGresult *result =
            PQexecParams(db, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        size_t bytes = 0;
        for (int row = 0; row < PQntuples(result); ++row)
            for (int column = 0; column < PQnfields(result); ++column)
                bytes += size_t(PQgetlength(result, row, column)) + (*PQgetvalue(result, row, column) != 0);
        benchmark::DoNotOptimize(bytes);
        PQclear(result);
    }
    const Measured measured{double(timer.nsecsElapsed()) / 1e6, proxy.count().trips};
    proxy.takeSent(); // its own, not the program's
    return measured;
}

void row(int delayMs, const char *step, const Measured &program, const Measured &raw)
{
    std::printf("| %d ms | %s | %.1f (%d) | %.1f (%d) |\n", delayMs, step, program.ms, program.trips, raw.ms,
                raw.trips);
}

void measure(const QString &address, DelayProxy &proxy, int delayMs)
{
    proxy.setDelay(std::chrono::milliseconds(delayMs));
    PGconn *raw = PQconnectdb(address.toUtf8().constData());
    proxy.takeSent();
    proxy.resetCount();
    QElapsedTimer timer;
    timer.start();
    std::optional<ProgramWindow> program(std::in_place, address);
    QApplication::processEvents(); // the first films painted
    const Measured first{double(timer.nsecsElapsed()) / 1e6, proxy.count().trips};
    DA->Film.FinishReading();
    row(delayMs, "the first screen", first, alone(raw, proxy, proxy.takeSent()));
    TFReg &window = program->window();
    const Step steps[] = {
        {"a sort", [](TFReg &w) { w.GridFilmTitleClick(columnOf(w.GridFilm, u"NameE"_s)); }},
        {"the filter",
         [](TFReg &w) {
             w.PageControl->setCurrentIndex(2);
             w.EditNazv->setText(u"ноч"_s);
             w.AListsExecute();
         }},
        {"opening the editor",
         [](TFReg &) {
             TFilmRec film;
             film.IndFilm = 2;
             ReadFilm(film);
         }},
        {"a saved edit",
         [delayMs](TFReg &) {
             TFilmRec film;
             film.IndFilm = 2;
             ReadFilm(film);
             film.Prim = u"правка при "_s + QString::number(delayMs) + u" мс"_s; // a change each time
             WriteFilm(film);
         }},
        {"a lending", [](TFReg &) { InsertDvij(2, 1); }},
    };
    for (const Step &step : steps) {
        proxy.resetCount();
        timer.restart();
        step.run(window);
        const Measured measured{double(timer.nsecsElapsed()) / 1e6, proxy.count().trips};
        row(delayMs, step.name, measured, alone(raw, proxy, proxy.takeSent()));
    }
    program.reset();
    PQfinish(raw);
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchLine line = StartBenchmarks(argc, argv, "filmcat_delays");
    if (line.endWith >= 0)
        return line.endWith;
    GuiApplication app(argc, argv);
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    const QString catalogue = line.catalogue();
    PgCluster server;
    if (!server.failure().isEmpty()) {
        std::printf("%s\n", qPrintable(server.failure()));
        return server.installed() ? 1 : 0;
    }
    try {
        ServerCatalogue::CopyTo(catalogue, server.url(), [](qint64, qint64) {});
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the catalogue was not copied to the server: %s\n", error.what());
        return 1;
    }
    DelayProxy proxy(server.url().toUtf8(), std::chrono::microseconds(0));
    std::printf("| one-way delay | step | program, ms (round trips) | libpq alone, ms (round trips) |\n"
                "|---|---|---:|---:|\n");
    for (int delay : {0, 1, 5, 20})
        measure(proxy.address(), proxy, delay);
    return 0;
}
