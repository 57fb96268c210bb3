// Periodic timers re-arm on a grid of whole periods, so timers of 50, 100 and
// 300 ms expire at the same instants and a late handler does not drift.
#include "core/src/time/tick_grid.h"

#include <gtest/gtest.h>

namespace zorvane::core {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

Clock::time_point at(milliseconds sinceEpoch) { return Clock::time_point(sinceEpoch); }

TEST(TickGrid, NextInstantIsTheFollowingWholePeriod) {
  struct Case {
    milliseconds now;
    milliseconds period;
    milliseconds expected;
  } cases[] = {
      {milliseconds(0), milliseconds(50), milliseconds(50)},
      {milliseconds(1000), milliseconds(50), milliseconds(1050)},  // exactly on the grid: a full period on
      {milliseconds(1001), milliseconds(50), milliseconds(1050)},
      {milliseconds(1049), milliseconds(50), milliseconds(1050)},
      {milliseconds(1070), milliseconds(100), milliseconds(1100)},  // a late handler keeps the grid
      {milliseconds(1070), milliseconds(300), milliseconds(1200)},
      {milliseconds(1070), milliseconds(2000), milliseconds(2000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextTickOnGrid(at(c.now), c.period), at(c.expected))
        << c.now.count() << " ms, period " << c.period.count();
  }
}

TEST(TickGrid, LongerPeriodsFallOnInstantsOfTheShortest) {
  for (int now = 0; now < 3000; now += 7) {
    for (const milliseconds period : {milliseconds(100), milliseconds(300), milliseconds(2000)}) {
      const auto next = nextTickOnGrid(at(milliseconds(now)), period);
      EXPECT_EQ(next.time_since_epoch() % milliseconds(50), Clock::duration::zero());
    }
  }
}

TEST(TickGrid, NonPositivePeriodFiresAtOnce) {
  EXPECT_EQ(nextTickOnGrid(at(milliseconds(5)), milliseconds(0)), at(milliseconds(5)));
  EXPECT_EQ(nextTickOnGrid(at(milliseconds(5)), milliseconds(-1)), at(milliseconds(5)));
}

}  // namespace
}  // namespace zorvane::core
