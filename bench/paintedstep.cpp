// One step down the film list of the main window, as the arrow key makes it,
// the film's actors, categories and lendings following: the time of a step
// painted at once (the events handled, then every grid of the page painted
// anew, as the screen would show it), and of a step alone beside the three
// detail reads done by SQLite's C API for the same films.
//
//   filmcat_paintedstep CATALOGUE [STEPS]
//
// The steps (1,000 unless told) start a third of the way down the list; each
// kind runs three rounds, and each step is timed alone: the figures are the
// median step, steadier than the mean on a shared machine, and the mean, in
// time on the clock and in time this thread ran (without the time other
// processes took the processor from it; they still slow it through the caches
// and the shared cores).
#include "app/Program.h"
#include "bench/RawSqlite.h"
#include "data/DataAccess.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tools/ToolLine.h"
#include "ui/main/FMain.h"

#include <QKeyEvent>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 3;

double threadMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

struct Spread {
    double median = 0, mean = 0; // microseconds a step

    explicit Spread(std::vector<double> took)
    {
        for (double us : took)
            mean += us / double(took.size());
        std::nth_element(took.begin(), took.begin() + qsizetype(took.size() / 2), took.end());
        median = took[took.size() / 2];
    }
};

struct Figure {
    Spread clock, thread;
};

Figure timed(int steps, const std::function<void()> &before, const std::function<void(int)> &step)
{
    std::vector<double> onClock, onThread;
    for (int round = 0; round < Rounds; ++round) {
        before();
        for (int i = 0; i < steps; ++i) {
            const double ran = threadMicroseconds();
            const auto start = Clock::now();
            step(i);
            onClock.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            onThread.push_back(threadMicroseconds() - ran);
        }
    }
    return {Spread(onClock), Spread(onThread)};
}

void print(const char *what, const Figure &figure)
{
    std::printf("%-18s %8.1f %8.1f %10.1f %8.1f\n", what, figure.clock.median, figure.clock.mean, figure.thread.median,
                figure.thread.mean);
}

} // namespace

int main(int argc, char *argv[])
{
    const ToolUsage usage{.name = "filmcat_paintedstep", .arguments = "CATALOGUE [STEPS]", .fewest = 1, .most = 2};
    const ToolLine line = ReadToolLine(argc, argv, usage);
    if (line.endWith >= 0)
        return line.endWith;
    long long requested = 1000;
    if (line.names.size() > 1 && !ToolNumber(line.names[1], 1, 1000000000, requested))
        return WrongToolLine(usage, "STEPS must be a whole number from 1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuiApplication app(argc, argv);
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    const QString catalogue = QString::fromLocal8Bit(line.names[0]);

    QCoreApplication::processEvents();
    const ProgramWindow up(catalogue);
    TFReg &main = up.window();
    main.PageControl->setCurrentIndex(0);
    QCoreApplication::processEvents();

    Query &films = DA->Film;
    const int first = films.RecordCount() / 3;
    const int steps = std::min(int(requested), films.RecordCount() - first - 1);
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

    const Figure painted = timed(steps, toStart, [&](int) {
        down();
        QCoreApplication::processEvents();
        for (DBGrid *grid : grids)
            grid->viewport()->repaint();
    });
    const Figure alone = timed(steps, toStart, [&](int) { down(); });
    if (films.RecNo() != first + steps + 1) {
        std::fprintf(stderr, "the steps did not move the film list\n");
        return 1;
    }

    std::vector<std::vector<QVariant>> keys;
    const Field &key = films.FieldByName(u"IndFilm"_s);
    for (int i = 1; i <= steps; ++i)
        keys.push_back({films.valueAt(first + i, key)});
    const RawDb db(catalogue, RawDb::Rules::Catalogue);
    RawQuery actors(db.handle(), DA->ListAct.SQL.Text());
    RawQuery categories(db.handle(), DA->ListCat.SQL.Text());
    RawQuery lendings(db.handle(), DA->Dvij.SQL.Text());
    int rows = 0;
    const Figure raw = timed(
        steps, [] {},
        [&](int i) {
            rows += actors.fetch(keys[size_t(i)]).rows + categories.fetch(keys[size_t(i)]).rows
                    + lendings.fetch(keys[size_t(i)]).rows;
        });

    std::printf("films %d, %d steps from row %d, %d rounds\n", films.RecordCount(), steps, first + 1, Rounds);
    std::printf("%-18s %17s %19s\n", "us a step", "on the clock", "on the thread");
    std::printf("%-18s %8s %8s %10s %8s\n", "", "median", "mean", "median", "mean");
    print("painted step", painted);
    print("step alone", alone);
    print("raw detail reads", raw);
    std::printf("%-18s %8.2f %8.2f %10.2f %8.2f\n", "step / raw", alone.clock.median / raw.clock.median,
                alone.clock.mean / raw.clock.mean, alone.thread.median / raw.thread.median,
                alone.thread.mean / raw.thread.mean);
    std::printf("detail rows a step %6.1f\n", double(rows) / Rounds / steps);
    return 0;
}
