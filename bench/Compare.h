// What every benchmark of the program's own paths shares: the command line
// and the catalogue generated for it, the program's step timed beside the
// same work done bare, and a grid's column by its field.
#pragma once

#include <benchmark/benchmark.h>

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

class DBGrid;
class TColumn;
class TFReg;

// The benchmarks' command line: --films=N (100,000 unless told),
// --data=FOLDER (./bench-data unless told) and the options in own
// ("--server=URL"), their values by name; Google Benchmark is initialised with
// its own --benchmark_... (two seconds of each unless told: one run of the
// longest is too few to trust). --help prints the usage; any other option,
// and a name, is refused (tools/ToolLine.h). Runs headless unless a platform
// is set.
struct BenchOption {
    const char *name;  // --name=VALUE
    const char *value; // VALUE, as the usage shows it
    const char *meaning;
};
struct BenchLine {
    int films = 100000;
    QString folder;
    QHash<QString, QString> own;
    int endWith = -1; // the status to end with at once (the help, a wrong command line), else -1
    // The catalogue of films films in folder, generated when it is not there yet.
    QString catalogue() const;
};
BenchLine StartBenchmarks(int argc, char *argv[], const char *name, const std::vector<BenchOption> &own = {});

// Registers a benchmark timed by hand, in milliseconds, its name ending in
// the catalogue's size.
void Register(const std::string &name, int films, const std::function<void(benchmark::State &)> &run);

using Clock = std::chrono::steady_clock;

inline double secondsOf(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs the program's step and the raw one in turn, once per iteration; the
// benchmark's time is the program's, "raw_ms" the bare work's, "ratio" the
// one over the other. untimed runs after the program's step, for what must
// not be counted (taking a window down, removing a file). Returns the
// program's time of one iteration, in seconds.
double compare(benchmark::State &state, const std::function<void()> &program, const std::function<void()> &raw,
               const std::function<void()> &untimed = {});

// The program's side of the on-loan list: the tab read again, and every row
// with its looked-up names and titles, not just the rows in sight.
void ReadOnLoanList(TFReg &main);

// The grid's column that shows the field; throws where there is none.
TColumn &columnOf(DBGrid *grid, const QString &field);
