// The program's reads on a catalogue kept by a PostgreSQL server, each timed
// beside the same statement run through libpq alone (psql's own library),
// its rows copied out as the program keeps them: the film list, its sorts,
// the filter and the on-loan list, a saved edit and another program's change.
// The time shown is the program's, "raw_ms" the bare work's, "ratio" the one
// over the other.
//
//   filmcat_benchserver [--films=N] [--data=FOLDER] [--server=URL] [Google Benchmark options]
//
// The catalogue of N films (100,000 unless told) is generated into FOLDER
// (./bench-data unless told) as filmcat_bench does, and copied into a new
// database of a server of the benchmark's own on a local socket, or into the
// empty database at URL.
#include "app/Program.h"
#include "bench/Compare.h"
#include "bench/Generator.h"
#include "data/DataAccess.h"
#include "data/ServerCatalogue.h"
#include "data/Service.h"
#include "platform/db/Server.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/PgCluster.h"
#include "ui/main/CatalogueWatch.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString Address;
std::optional<ProgramWindow> Running;

TFReg &window()
{
    if (!Running)
        Running.emplace(Address);
    return Running->window();
}

// Every value of every row, copied out of libpq's result as the program
// keeps them: integers and reals parsed, texts copied one after another.
struct Copied {
    struct Value {
        bool null = true;
        long long integer = 0;
        double real = 0;
        size_t offset = 0, size = 0; // of a text
    };
    std::vector<Value> values;
    std::string text;
    int rows = 0;
    int columns = 0;
};

// The values' texts as libpq takes them, with no allocation: a statement here
// binds a few at most.
std::array<const char *, 8> textsOf(const std::vector<QByteArray> &values)
{
    std::array<const char *, 8> texts{};
    if (values.size() > texts.size())
        std::abort();
    for (size_t i = 0; i < values.size(); ++i)
        texts[i] = values[i].constData();
    return texts;
}

// A statement of the program as the server runs it, and what it binds, run by libpq alone.
class RawStatement {
public:
    // The dataset's statement, with the values its parameters have now.
    RawStatement(PGconn *db, Query &query) : RawStatement(db, query.SQL.Text())
    {
        for (const QString &name : m_parameters)
            m_values.push_back(query.Parameters.Find(name)->Value.toString().toUtf8());
    }
    // A statement written as the program writes its own; its values come with each fetch.
    RawStatement(PGconn *db, const QString &sql) : m_db(db)
    {
        const Server::Statement statement = DA->ADOCn.server()->prepare(sql);
        m_sql = statement.text.toUtf8();
        m_parameters = statement.parameters;
        for (const ResultColumn &column : statement.columns) {
            m_types.push_back(column.type);
            m_names.append(column.name);
        }
    }

    int column(const QString &name) const { return int(m_names.indexOf(name.toLower())); }

    Copied fetch() const { return fetch(m_values); }
    Copied fetch(const std::vector<QByteArray> &values) const
    {
        const auto texts = textsOf(values);
        PGresult *result =
            PQexecParams(m_db, m_sql.constData(), int(values.size()), nullptr, texts.data(), nullptr, nullptr, 0);
        Copied copied;
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "%s", PQresultErrorMessage(result));
            std::abort();
        }
        copied.rows = PQntuples(result);
        copied.columns = PQnfields(result);
        copied.values.resize(size_t(copied.rows) * size_t(copied.columns));
        for (int row = 0; row < copied.rows; ++row)
            for (int column = 0; column < copied.columns; ++column) {
                Copied::Value &value = copied.values[size_t(row) * size_t(copied.columns) + size_t(column)];
                if (PQgetisnull(result, row, column))
                    continue;
                value.null = false;
                const char *text = PQgetvalue(result, row, column);
                switch (m_types[size_t(column)]) {
                case FieldType::Integer:
                    value.integer = std::strtoll(text, nullptr, 10);
                    break;
                case FieldType::Float:
                    value.real = std::strtod(text, nullptr);
                    break;
                default:
                    value.offset = copied.text.size();
                    value.size = size_t(PQgetlength(result, row, column));
                    copied.text.append(text, value.size);
                }
            }
        PQclear(result);
        return copied;
    }

private:
    PGconn *m_db;
    QByteArray m_sql;
    QStringList m_parameters;
    std::vector<QByteArray> m_values;
    std::vector<FieldType> m_types;
    QStringList m_names;
};

struct RawConnection {
    RawConnection() : db(PQconnectdb(Address.toUtf8().constData())) {}
    ~RawConnection() { PQfinish(db); }
    PGconn *db;
};

// A statement without rows, in the server's own words, through libpq alone.
void execute(PGconn *db, const char *sql, const std::vector<QByteArray> &values)
{
    const auto texts = textsOf(values);
    PGresult *result = PQexecParams(db, sql, int(values.size()), nullptr, texts.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s", PQresultErrorMessage(result));
        std::abort();
    }
    PQclear(result);
}

void FilmList(benchmark::State &state)
{
    window();
    const RawConnection raw;
    const RawStatement statement(raw.db, DA->Film);
    compare(
        state, [] { DA->Film.Refresh(); }, [&] { benchmark::DoNotOptimize(statement.fetch()); });
    state.counters["rows"] = DA->Film.RecordCount();
}

void Sort(benchmark::State &state, const QString &field)
{
    TFReg &main = window();
    TColumn &column = columnOf(main.GridFilm, field);
    main.GridFilmTitleClick(column);
    const RawConnection raw;
    const RawStatement statement(raw.db, DA->Film);
    compare(
        state, [&] { main.GridFilmTitleClick(column); }, [&] { benchmark::DoNotOptimize(statement.fetch()); });
    state.counters["rows"] = DA->Film.RecordCount();
}

enum FilterBy { ByTitle = 1, ByActor = 2, ByCategory = 4 };

void Filter(benchmark::State &state, int by)
{
    TFReg &main = window();
    const RawConnection raw;
    // An actor and a category of a film the title search finds, so that all
    // three together find it too.
    PGresult *chosen = PQexec(raw.db, "SELECT A.toAct, C.toCat FROM Film F "
                                      "JOIN ListAct A ON A.toFilm = F.IndFilm JOIN ListCat C ON C.toFilm = F.IndFilm "
                                      "WHERE filmcat_fold(F.NameR) LIKE '%ноч%' ORDER BY F.IndFilm LIMIT 1");
    const bool found = PQntuples(chosen) > 0;
    const qint64 actor = found ? std::atoll(PQgetvalue(chosen, 0, 0)) : 1;
    const qint64 category = found ? std::atoll(PQgetvalue(chosen, 0, 1)) : 1;
    PQclear(chosen);
    main.PageControl->setCurrentIndex(2);
    main.Button3->click();
    if (by & ByTitle)
        main.EditNazv->setText(u"ноч"_s);
    if (by & ByActor) {
        main.EditAct->setText(u"—"_s);
        setTag(main.EditAct, actor);
    }
    if (by & ByCategory) {
        main.EditKat->setText(u"—"_s);
        setTag(main.EditKat, category);
    }
    main.AListsExecute();
    const RawStatement statement(raw.db, DA->Find);
    compare(
        state, [&] { main.AListsExecute(); }, [&] { benchmark::DoNotOptimize(statement.fetch()); });
    state.counters["rows"] = DA->Find.RecordCount();
    main.Button3->click();
}

// The on-loan list: the open lendings read, each row's name and titles looked
// up in the people and films held already, through a hash on their keys; so
// does the raw work, with hash tables of the same columns read beforehand.
void OnLoan(benchmark::State &state)
{
    TFReg &main = window();
    main.PageControl->setCurrentIndex(3);
    Query &view = DA->View;
    const RawConnection raw;
    const auto keyed = [&raw](const char *sql) {
        PGresult *result = PQexec(raw.db, sql);
        std::unordered_map<long long, std::vector<std::string>> rows;
        for (int row = 0; row < PQntuples(result); ++row)
            for (int column = 1; column < PQnfields(result); ++column)
                rows[std::atoll(PQgetvalue(result, row, 0))].emplace_back(PQgetvalue(result, row, column));
        PQclear(result);
        return rows;
    };
    const auto people = keyed("SELECT IndLic, Name FROM Lica");
    const auto films = keyed("SELECT IndFilm, NameR, NameE, IndFilm FROM Film");
    const RawStatement lendings(raw.db, view);
    const int toLic = lendings.column(u"toLic"_s), toFilm = lendings.column(u"toFilm"_s);
    compare(
        state, [&] { ReadOnLoanList(main); },
        [&] {
            const Copied rows = lendings.fetch();
            for (int row = 0; row < rows.rows; ++row) {
                const Copied::Value *values = &rows.values[size_t(row) * size_t(rows.columns)];
                if (const auto name = people.find(values[toLic].integer); name != people.end())
                    benchmark::DoNotOptimize(name->second.data());
                if (const auto titles = films.find(values[toFilm].integer); titles != films.end())
                    benchmark::DoNotOptimize(titles->second.data());
            }
        });
    state.counters["rows"] = view.RecordCount();
    main.PageControl->setCurrentIndex(0);
}

// A film's English title saved from its editor: its read, the write and the
// film list's one row read again, beside libpq alone writing the title and
// reading that row; "whole_ms" is the whole list read again.
void SavedEdit(benchmark::State &state)
{
    window();
    Query &films = DA->Film;
    const RawConnection raw;
    TFilmRec rec;
    rec.IndFilm = films.FieldByName(u"IndFilm"_s).AsLargeInt();
    const QByteArray key = QByteArray::number(rec.IndFilm);
    const RawStatement row(raw.db, u"SELECT * FROM Film WHERE IndFilm = :IndFilm"_s);
    int round = 0;
    bool refreshed = true;
    compare(
        state,
        [&] {
            ReadFilm(rec); // as the editor reads it
            rec.NameE = u"Saved %1"_s.arg(++round);
            WriteFilm(rec);
            refreshed = films.RefreshRow(rec.IndFilm) && refreshed;
        },
        [&] {
            execute(raw.db, "UPDATE film SET namee = $1 WHERE indfilm = $2",
                    {"Bare " + QByteArray::number(round), key});
            benchmark::DoNotOptimize(row.fetch({key}));
        });
    if (!refreshed)
        state.SkipWithError("the film list did not read the saved row alone");
    const auto start = Clock::now();
    films.Refresh();
    state.counters["whole_ms"] = secondsOf(Clock::now() - start) * 1000;
}

// Another program's change of one film, on a connection of its own: once the
// server's notice of it has reached the program, the window's lists read again
// as the watch reads them, beside libpq alone reading the changed row. The
// time is the reading again alone; "notice_ms" is the wait, untimed, from the
// other program's commit until the program saw the notice (looked for every
// quarter of a millisecond). "whole_ms" is every list read again, as F5 does.
void OtherProgramsChange(benchmark::State &state)
{
    TFReg &main = window();
    auto *watch = main.findChild<CatalogueWatch *>();
    if (!watch) {
        state.SkipWithError("the window has no watch over other programs' changes");
        return;
    }
    const RawConnection raw, other;
    const QByteArray film = QByteArray::number(DA->Film.FieldByName(u"IndFilm"_s).AsLargeInt());
    const RawStatement row(raw.db, u"SELECT * FROM Film WHERE IndFilm = :IndFilm"_s);
    DA->ADOCn.ChangedElsewhere(); // listening from here on, what came before let go
    int round = 0;
    Changes seen;
    int missed = 0;
    double waited = 0;
    const auto change = [&] {
        execute(other.db, "UPDATE film SET prim = $1 WHERE indfilm = $2", {QByteArray::number(++round), film});
        const auto committed = Clock::now();
        while (!(seen = DA->ADOCn.ChangedElsewhere()) && Clock::now() - committed < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        waited += secondsOf(Clock::now() - committed);
        missed += !seen.any;
    };
    change();
    compare(
        state, [&] { watch->Follow(std::exchange(seen, {})); }, [&] { benchmark::DoNotOptimize(row.fetch({film})); },
        change);
    state.counters["notice_ms"] = waited / double(round) * 1000;
    const auto start = Clock::now();
    watch->RefreshAll();
    state.counters["whole_ms"] = secondsOf(Clock::now() - start) * 1000;
    if (missed)
        state.SkipWithError("another program's change was never told to the program");
}

void registerAll(int films)
{
    const auto add = [films](const std::string &name, const std::function<void(benchmark::State &)> &run) {
        Register("Server/" + name, films, run);
    };
    add("FilmList", FilmList);
    for (const char16_t *field : {u"IndFilm", u"NameR", u"NameE", u"STime", u"Prim"})
        add("Sort/" + QString::fromUtf16(field).toStdString(),
            [field](benchmark::State &state) { Sort(state, QString::fromUtf16(field)); });
    for (const auto &[name, by] : std::initializer_list<std::pair<const char *, int>>{
             {"title", ByTitle}, {"actor", ByActor}, {"category", ByCategory}, {"all", ByTitle | ByActor | ByCategory}})
        add(std::string("Filter/") + name, [by](benchmark::State &state) { Filter(state, by); });
    add("OnLoan", OnLoan);
    add("SavedEdit", SavedEdit);
    add("OtherProgramsChange", OtherProgramsChange);
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchLine line =
        StartBenchmarks(argc, argv, "filmcat_benchserver",
                        {{"server", "URL", "an empty database to copy the catalogue into, else a server of its own"}});
    if (line.endWith >= 0)
        return line.endWith;
    GuiApplication app(argc, argv);
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    const QString catalogue = line.catalogue();
    Address = line.own.value(u"server"_s);
    std::unique_ptr<PgCluster> server;
    if (Address.isEmpty()) {
        server = std::make_unique<PgCluster>();
        if (!server->failure().isEmpty()) {
            // Where PostgreSQL is missing there is nothing to measure.
            std::printf("%s\n", qPrintable(server->failure()));
            return server->installed() ? 1 : 0;
        }
        Address = server->url();
    }
    try {
        ServerCatalogue::CopyTo(catalogue, Address, [](qint64, qint64) {});
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the catalogue was not copied to the server: %s\n", error.what());
        return 1;
    }
    registerAll(line.films);
    benchmark::RunSpecifiedBenchmarks();
    Running.reset();
    benchmark::Shutdown();
    return 0;
}
