// What every benchmark of the program's own paths shares: the program's step
// timed beside the same work done bare, and a grid's column by its field.
#pragma once

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <functional>

class DBGrid;
class TColumn;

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

// The grid's column that shows the field; throws where there is none.
TColumn &columnOf(DBGrid *grid, const QString &field);
