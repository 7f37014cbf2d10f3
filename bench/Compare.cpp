/*
 * Times the program's own steps beside the same work done bare. A benchmark's main first calls
 * StartBenchmarks, which splits the command line between the BenchLine it returns and Google
 * Benchmark; catalogue() then supplies the database file, and each Register'd function normally
 * hands its state to compare. The other two functions are steps and lookups for such benchmarks to
 * use on the program's windows.
 */
#include "bench/Compare.h"

#include "bench/Generator.h"
#include "bench/Memory.h"
#include "data/DataAccess.h"
#include "platform/widgets/DBGrid.h"
#include "ui/main/FMain.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

BenchLine StartBenchmarks(int argc, char *argv[], const QStringList &own)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchLine line;
    line.folder = QDir::current().filePath(u"bench-data"_s);
    // Static, like the default flag below, because the argument pointers given to the library must
    // not point into this call's stack.
    static std::vector<char *> rest;
    rest = {argv[0]};
    static char defaultMinTime[] = "--benchmark_min_time=2";
    bool minTimeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // "--server=a=b" gives the name "server" and the value "a=b": only the first equals sign
        // splits.
        const QString name = arg.section(u'=', 0, 0).mid(2);
        if (name == u"films"_s)
            line.films = arg.section(u'=', 1).toInt();
        else if (name == u"data"_s)
            line.folder = arg.section(u'=', 1);
        else if (arg.startsWith(u"--"_s) && own.contains(name))
            line.own.insert(name, arg.section(u'=', 1));
        else
            rest.push_back(argv[i]);
        minTimeGiven = minTimeGiven || name == u"benchmark_min_time"_s;
    }
    if (!minTimeGiven)
        rest.push_back(defaultMinTime);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    return line;
}

QString BenchLine::catalogue() const
{
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(u"films-%1.mdb"_s.arg(films));
    // An existing file is reused unopened and its name holds only the film count, so after a
    // change to the generator it must be deleted by hand.
    if (!QFile::exists(file)) {
        std::fprintf(stderr, "generating %d films into %s\n", films, qPrintable(file));
        GenerateCatalogue(file, films);
    }
    return file;
}

void Register(const std::string &name, int films, const std::function<void(benchmark::State &)> &run)
{
    benchmark::RegisterBenchmark((name + "/films:" + std::to_string(films)).c_str(), run)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

double compare(benchmark::State &state, const std::function<void()> &program, const std::function<void()> &raw,
               const std::function<void()> &untimed)
{
    double programTime = 0;
    double rawTime = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        program();
        const auto programEnd = Clock::now();
        // An empty std::function throws when called, hence the test.
        if (untimed)
            untimed();
        const auto rawStart = Clock::now();
        raw();
        const auto rawEnd = Clock::now();
        state.SetIterationTime(secondsOf(programEnd - start));
        programTime += secondsOf(programEnd - start);
        rawTime += secondsOf(rawEnd - rawStart);
    }
    // With 3 iterations, 0.09 s of program time and 0.06 s raw, raw_ms is 20, ratio 1.5 and the
    // result 0.03.
    const double n = double(state.iterations());
    state.counters["raw_ms"] = rawTime / n * 1000;
    state.counters["ratio"] = rawTime > 0 ? programTime / rawTime : 0;
    state.counters["peak_MB"] = peakResidentMB();
    return programTime / n;
}

void ReadOnLoanList(TFReg &main)
{
    main.TabSheet4Show();
    Query &view = DA->View;
    // DoNotOptimize keeps the compiler from dropping reads whose values go unused.
    for (int row = 0; row < view.RecordCount(); ++row)
        for (int i = 0; i < view.FieldCount(); ++i)
            benchmark::DoNotOptimize(view.valueAt(row, view.Fields(i)));
}

TColumn &columnOf(DBGrid *grid, const QString &field)
{
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Columns(i).FieldName == field)
            return grid->Columns(i);
    throw std::runtime_error("no column " + field.toStdString());
}
