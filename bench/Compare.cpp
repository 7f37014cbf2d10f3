/*
 * Turns a command line into a catalogue size, a folder and an initialised Google Benchmark, then
 * times the program's work against the same work done bare. A benchmark's main calls
 * StartBenchmarks first and goes on only when endWith is negative. It then asks BenchLine for the
 * catalogue, which is generated on demand, and registers its runs. Register switches a benchmark
 * to manual timing, and compare supplies those times from inside the run.
 */
#include "bench/Compare.h"

#include "SchemaText.h"
#include "bench/Generator.h"
#include "bench/Memory.h"
#include "data/DataAccess.h"
#include "platform/db/SchemaVersions.h"
#include "platform/widgets/DBGrid.h"
#include "tools/ToolLine.h"
#include "ui/main/FMain.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

BenchLine StartBenchmarks(int argc, char *argv[], const char *name, const std::vector<BenchOption> &own)
{
    std::vector<BenchOption> options{{"films", "N", "the catalogue's size in films, 100000 unless told"},
                                     {"data", "FOLDER",
                                      "where catalogues are generated once and kept, ./bench-data "
                                      "unless told"}};
    options.insert(options.end(), own.begin(), own.end());
    std::string arguments, details;
    std::vector<std::string> names;
    for (const BenchOption &option : options) {
        const std::string written = std::string("--") + option.name + '=' + option.value;
        arguments += '[' + written + "] ";
        // Pads to 18 characters so the meanings line up: "--films=N" has 9 and gets 9 spaces,
        // while a text of 18 or more still gets one.
        details +=
            "  " + written + std::string(written.size() < 18 ? 18 - written.size() : 1, ' ') + option.meaning + '\n';
        names.push_back(option.name);
    }
    arguments += "[--benchmark_...]";
    details += "  --benchmark_...   Google Benchmark's own (--benchmark_filter=REGEX, --benchmark_out=FILE...)\n";
    // The usage holds bare pointers into arguments and details, so both strings must stay alive
    // and unchanged until its last use below.
    const ToolUsage usage{.name = name,
                          .arguments = arguments.c_str(),
                          .details = details.c_str(),
                          .options = names,
                          .passOn = "--benchmark_"};

    BenchLine line;
    const ToolLine given = ReadToolLine(argc, argv, usage);
    line.endWith = given.endWith;
    long long films = line.films;
    if (line.endWith < 0 && given.options.contains("films")
        && !ToolNumber(given.options.at("films").c_str(), 1, 100000000, films))
        line.endWith = WrongToolLine(usage, "--films takes a whole number from 1 to 100000000");
    if (line.endWith >= 0)
        return line;
    line.films = int(films);
    line.folder = given.options.contains("data") ? QString::fromLocal8Bit(given.options.at("data").c_str())
                                                 : QDir::current().filePath(u"bench-data"_s);
    // Only options actually given get an entry, so a caller can tell an absent option from one
    // with an empty value.
    for (const BenchOption &option : own)
        if (given.options.contains(option.name))
            line.own.insert(QString::fromLatin1(option.name),
                            QString::fromLocal8Bit(given.options.at(option.name).c_str()));

    // Qt reads this when the application object is made, so it has to be set before then. A
    // variable set to nothing counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, like the default below, so that the pointers handed to Google Benchmark stay valid
    // after this function returns.
    static std::vector<char *> rest;
    rest = given.passedOn;
    static char defaultMinTime[] = "--benchmark_min_time=2";
    // 20 is the length of "--benchmark_min_time", so the user's own value, whatever follows the
    // name, keeps the two-second default out.
    if (std::none_of(rest.begin(), rest.end(),
                     [](const char *argument) { return std::strncmp(argument, "--benchmark_min_time", 20) == 0; }))
        rest.push_back(defaultMinTime);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    // What is left was Google Benchmark's by its beginning, but not one it knows.
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        line.endWith = 2;
    return line;
}

namespace {

// Gives 0 when the file cannot be opened or read as a database, so that catalogue() takes such a
// file for an outdated one and replaces it.
int schemaVersionOf(const QString &file)
{
    sqlite3 *db = nullptr;
    int version = 0;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    // Both calls accept null, and a handle from a failed open must be closed too, so one clean-up
    // serves every way out of the chain above.
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return version;
}

} // namespace

QString BenchLine::catalogue() const
{
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(u"films-%1.mdb"_s.arg(films));
    // One generated for an earlier schema would be brought up to date by the
    // first benchmark that opens it, inside its time: it is generated anew.
    if (QFile::exists(file)
        && schemaVersionOf(file) < SchemaVersions::Parts(QString::fromUtf8(SchemaSqlText)).last().version)
        for (const QString &part : QStringList{file, file + u"-wal"_s, file + u"-shm"_s})
            QFile::remove(part);
    // True both for a file that never existed and for an outdated one just removed. The notice
    // goes to stderr, apart from the results on stdout.
    if (!QFile::exists(file)) {
        std::fprintf(stderr, "generating %d films into %s\n", films, qPrintable(file));
        GenerateCatalogue(file, films);
    }
    return file;
}

// With manual time, run has to report each iteration's time itself, as compare does. "Sort/NameR"
// over 100000 films becomes "Sort/NameR/films:100000".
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
        // Runs before the raw step, so raw cannot count on anything untimed takes away.
        if (untimed)
            untimed();
        const auto rawStart = Clock::now();
        raw();
        const auto rawEnd = Clock::now();
        state.SetIterationTime(secondsOf(programEnd - start));
        programTime += secondsOf(programEnd - start);
        rawTime += secondsOf(rawEnd - rawStart);
    }
    const double n = double(state.iterations());
    // Totals become a mean per iteration: 0.5 s of raw work over 10 iterations gives 50 ms, and 1
    // s of program time beside it a ratio of 2.
    state.counters["raw_ms"] = rawTime / n * 1000;
    state.counters["ratio"] = rawTime > 0 ? programTime / rawTime : 0;
    // The peak is that of the whole process since its start, so it includes the raw work and
    // earlier benchmarks.
    state.counters["peak_MB"] = peakResidentMB();
    return programTime / n;
}

void ReadOnLoanList(TFReg &main)
{
    main.TabSheet4Show();
    Query &view = DA->View;
    for (int row = 0; row < view.RecordCount(); ++row)
        for (int i = 0; i < view.FieldCount(); ++i)
            benchmark::DoNotOptimize(view.valueAt(row, view.Fields(i)));
}

// The reference points into the grid and must not outlive its columns. The name must match
// exactly, case included, and the first match wins.
TColumn &columnOf(DBGrid *grid, const QString &field)
{
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Columns(i).FieldName == field)
            return grid->Columns(i);
    throw std::runtime_error("no column " + field.toStdString());
}
