#pragma once
// The machine's wall clock may be set while a test runs: a time service
// stepping it by seconds. Programs stamp their logs, and the kernel its
// arrivals, on that clock; a test that judges a time between two such stamps
// must know whether the clock was set in between.

#include <chrono>

namespace zorvane::test {

// The wall clock minus the steady clock: the same until the clock is set.
std::chrono::nanoseconds wallClockOffset();

// Whether two offsets differ by more than a time service's slewing could
// make them within a few minutes.
bool wallClockSetBetween(std::chrono::nanoseconds before, std::chrono::nanoseconds after);

}  // namespace zorvane::test
