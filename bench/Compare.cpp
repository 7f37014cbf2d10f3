#include "bench/Compare.h"

#include "bench/Memory.h"
#include "platform/widgets/DBGrid.h"

#include <stdexcept>

double compare(benchmark::State &state, const std::function<void()> &program, const std::function<void()> &raw,
               const std::function<void()> &untimed)
{
    double programTime = 0;
    double rawTime = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        program();
        const auto programEnd = Clock::now();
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
    state.counters["raw_ms"] = rawTime / n * 1000;
    state.counters["ratio"] = rawTime > 0 ? programTime / rawTime : 0;
    state.counters["peak_MB"] = peakResidentMB();
    return programTime / n;
}

TColumn &columnOf(DBGrid *grid, const QString &field)
{
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Columns(i).FieldName == field)
            return grid->Columns(i);
    throw std::runtime_error("no column " + field.toStdString());
}
