#include "tests/support/wall_clock.h"

#include <time.h>

namespace zorvane::test {
namespace {

std::chrono::nanoseconds sinceZero(const timespec& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds wallClockOffset() {
  timespec wall{};
  timespec steady{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  ::clock_gettime(CLOCK_MONOTONIC, &steady);
  return sinceZero(wall) - sinceZero(steady);
}

bool wallClockSetBetween(std::chrono::nanoseconds before, std::chrono::nanoseconds after) {
  // Slewing moves the wall clock by at most half a millisecond a second.
  return std::chrono::abs(after - before) > std::chrono::milliseconds(5);
}

}  // namespace zorvane::test
