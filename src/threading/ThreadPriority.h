#pragma once

#include <optional>

namespace vondrel {

// Where a thread stands when the CPUs are busy. A thread whose work only keeps pictures fresh (a
// monitor view fetching and decoding its frames) should give way at once to the thread that
// answers the operator: a dozen views decoding side by side otherwise hold a woken UI thread off
// the CPU for up to the scheduler's whole time slice, and every repaint, click and key waits
// behind them (with 12 or 108 moving screens on two CPUs, a 10 ms UI timer fired 2.2-3.7 ms late
// at its 99th percentile, and 1.2-1.6 ms with the views' threads set back five steps). Setting a
// thread back changes nothing while a CPU is idle. The implementation is chosen at build time
// (platform/ThreadPriority_*.cpp).

// Sets the calling thread back below the process's own priority, for the rest of its life (the
// way back up may need privileges it lacks). On Linux, threads it starts afterwards inherit it.
// Answers false where the system refused, has no such setting or has no lower priority to give
// (a process started at the lowest already).
bool putThreadInBackground();

// Whether the calling thread runs below the process's own priority, or nothing where the
// system cannot tell.
std::optional<bool> threadIsInBackground();

}  // namespace vondrel
