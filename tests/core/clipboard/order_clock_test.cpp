// The clock that places clipboard copies: above what was seen before the
// copy, moving on with the steady clock from the highest place seen, and
// raised by the wall clock only.

#include "core/src/clipboard/order_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zorvane::core {
namespace {

constexpr int64_t kWall = 1'700'000'000'000;

TEST(OrderClock, ACopyGoesAboveWhatWasSeenBeforeItAndNotWhatWasSeenAfter) {
  OrderClock clock;
  EXPECT_EQ(clock.placeAt(100, kWall), static_cast<uint64_t>(kWall)) << "nothing seen: the wall clock";
  clock.see(100, kWall + 5'000);
  clock.see(300, kWall + 90'000);
  // At 100 only the first counts: it was seen at that moment, so the copy
  // goes just above it.
  EXPECT_EQ(clock.placeAt(100, kWall), static_cast<uint64_t>(kWall + 5'001));
  // Before anything was seen: the wall clock alone.
  EXPECT_EQ(clock.placeAt(99, kWall), static_cast<uint64_t>(kWall));
  // At 300 both count, the second moved on by nothing yet.
  EXPECT_EQ(clock.placeAt(300, kWall), static_cast<uint64_t>(kWall + 90'001));
}

// A lead taken from a clock that ran ahead moves on with time: two copies
// 150 ms apart are 150 apart, not one.
TEST(OrderClock, ALeadMovesOnWithTheSteadyClock) {
  OrderClock clock;
  const uint64_t fast = kWall + 2 * 3'600'000;
  clock.see(1'000, fast);
  EXPECT_EQ(clock.placeAt(61'000, kWall + 60'000), fast + 60'000);
  EXPECT_EQ(clock.placeAt(61'150, kWall + 60'150), fast + 60'150);
  // A wall clock set ahead of the lead raises it; one set back does not
  // lower it.
  EXPECT_EQ(clock.placeAt(61'150, kWall + 3 * 3'600'000), static_cast<uint64_t>(kWall + 3 * 3'600'000));
  EXPECT_EQ(clock.placeAt(61'150, kWall - 86'400'000), fast + 60'150);
}

TEST(OrderClock, SettlingKeepsWhatItFolds) {
  OrderClock clock;
  clock.see(10, kWall + 100);
  clock.see(20, kWall + 50'000);
  clock.see(500, kWall + 900'000);
  const uint64_t before = clock.placeAt(600, kWall);
  clock.settle(400);
  EXPECT_EQ(clock.placeAt(600, kWall), before);
  EXPECT_EQ(clock.placeAt(450, kWall), static_cast<uint64_t>(kWall + 50'000 + 430))
      << "the place seen at 500 is not below a copy made at 450";
  // A flood of places seen is folded once it is long, not kept without end,
  // and still counts.
  for (int i = 0; i < 1000; ++i) clock.see(700 + i, kWall + 1'000'000 + static_cast<uint64_t>(i));
  EXPECT_EQ(clock.placeAt(1'699, kWall), static_cast<uint64_t>(kWall + 1'000'000 + 999 + 1));
}

// A copy made just above a place near the limit (a faulty one, taken)
// passes the limit; the copies after it still go above it.
// A place every peer refuses is never given, whatever was seen: the sync
// takes nothing from outside that comes near it.
TEST(OrderClock, NoPlaceGivenReachesTheLimit) {
  OrderClock clock;
  clock.see(1, OrderClock::kPlaceLimit - 2);
  EXPECT_EQ(clock.placeAt(1, kWall), OrderClock::kPlaceLimit - 1);
  clock.see(1, OrderClock::kPlaceLimit - 1);
  EXPECT_EQ(clock.placeAt(1'000'000, kWall), OrderClock::kPlaceLimit - 1);
}

}  // namespace
}  // namespace zorvane::core
