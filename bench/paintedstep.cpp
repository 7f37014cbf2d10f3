// One step down the film list of the main window, as the arrow key makes it,
// the film's actors, categories and lendings following: the time of a step
// painted at once (the events handled, then every grid of the page painted
// anew, as the screen would show it), and of a step alone beside the three
// detail reads done by SQLite's C API for the same films.
//
//   filmcat_paintedstep CATALOGUE [STEPS]
//
// The steps (1,000 unless told) start a third of the way down the list; each
// kind runs three rounds and the best round is the figure, since the machine
// is shared.
#include "app/Program.h"
#include "bench/RawSqlite.h"
#include "data/DataAccess.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "ui/main/FMain.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 3;

// The best round's mean, in microseconds per step.
double bestOf(int steps, const std::function<void()> &before, const std::function<void(int)> &step)
{
    double best = 0;
    for (int round = 0; round < Rounds; ++round) {
        before();
        const auto start = Clock::now();
        for (int i = 0; i < steps; ++i)
            step(i);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / steps;
        best = round == 0 ? us : std::min(best, us);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuiApplication app(argc, argv);
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CATALOGUE [STEPS]\n", argv[0]);
        return 2;
    }
    const QString catalogue = QString::fromLocal8Bit(argv[1]);
    const int requested = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;

    QCoreApplication::processEvents();
    const ProgramWindow up(catalogue);
    TFReg &main = up.window();
    main.PageControl->setCurrentIndex(0);
    QCoreApplication::processEvents();

    Query &films = DA->Film;
    const int first = films.RecordCount() / 3;
    const int steps = std::min(requested, films.RecordCount() - first - 1);
    if (steps < 1) {
        std::fprintf(stderr, "too few films in %s\n", qPrintable(catalogue));
        return 1;
    }
    const std::vector<DBGrid *> grids{main.GridFilm, main.ActorGrid, main.CatGrid, main.ListGrid};
    main.GridFilm->setFocus(Qt::OtherFocusReason);
    const auto toStart = [&] {
        films.setRecNo(first + 1);
        QCoreApplication::processEvents();
    };
    const auto down = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(main.GridFilm, &press);
    };

    const double painted = bestOf(steps, toStart, [&](int) {
        down();
        QCoreApplication::processEvents();
        for (DBGrid *grid : grids) {
            grid->viewport()->repaint();
            grid->verticalHeader()->viewport()->repaint(); // the row indicator
        }
    });
    const double unpainted = bestOf(steps, toStart, [&](int) { down(); });
    if (films.RecNo() != first + steps + 1) {
        std::fprintf(stderr, "the steps did not move the film list\n");
        return 1;
    }

    std::vector<std::vector<QVariant>> keys;
    const Field &key = films.FieldByName(u"IndFilm"_s);
    for (int i = 1; i <= steps; ++i)
        keys.push_back({films.valueAt(first + i, key)});
    const RawDb db(catalogue, RawDb::Rules::Catalogue, RawDb::Locking::Unlocked);
    RawQuery actors(db.handle(), DA->ListAct.SQL.Text());
    RawQuery categories(db.handle(), DA->ListCat.SQL.Text());
    RawQuery lendings(db.handle(), DA->Dvij.SQL.Text());
    int rows = 0;
    const double raw = bestOf(
        steps, [] {},
        [&](int i) {
            rows += actors.fetch(keys[size_t(i)]).rows + categories.fetch(keys[size_t(i)]).rows
                    + lendings.fetch(keys[size_t(i)]).rows;
        });

    std::printf("films %d, %d steps from row %d (best of %d rounds)\n", films.RecordCount(), steps, first + 1, Rounds);
    std::printf("painted step      %8.1f us\n", painted);
    std::printf("step alone        %8.1f us\n", unpainted);
    std::printf("raw detail reads  %8.1f us   (%.1f detail rows a step)\n", raw, double(rows) / Rounds / steps);
    std::printf("step / raw        %8.2f\n", unpainted / raw);
    return 0;
}
