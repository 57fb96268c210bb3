/*
 * Checks Watchdog from outside, with real time: arm takes a deadline on Watchdog::Clock and an
 * action, and the action runs while the test thread keeps going. disarm reports whether the action
 * ran, and the third case shows that it returns only after a running action has finished.
 * Destroying an armed watchdog drops its action. Each wait polls through test::waitFor with a 10
 * second ceiling.
 */
#include "core/src/process/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/wait_for.h"

namespace zorvane::core::process {
namespace {

using namespace std::chrono_literals;

TEST(WatchdogThreads, RunsTheActionOnceTheDeadlinePasses) {
  Watchdog watchdog;
  std::atomic<int> runs{0};
  const auto armedAt = Watchdog::Clock::now();
  std::atomic<Watchdog::Clock::time_point> ranAt{};
  watchdog.arm(armedAt + 50ms, [&] {
    ranAt = Watchdog::Clock::now();
    ++runs;
  });
  ASSERT_TRUE(test::waitFor([&] { return runs.load() == 1; }, 10s));
  EXPECT_GE(ranAt.load() - armedAt, 50ms);
  // disarm after the action ran returns true, and the action never runs a second time.
  EXPECT_TRUE(watchdog.disarm());
  EXPECT_EQ(runs.load(), 1);
}

TEST(WatchdogThreads, DisarmedInTimeTheActionNeverRuns) {
  Watchdog watchdog;
  std::atomic<int> runs{0};
  for (int i = 0; i < 100; ++i) {
    watchdog.arm(Watchdog::Clock::now() + 10s, [&] { ++runs; });
    // Re-armed 100 times and disarmed each time before its deadline: false every time, and nothing
    // runs.
    EXPECT_FALSE(watchdog.disarm());
  }
  // And a deadline that already passed fires at once.
  watchdog.arm(Watchdog::Clock::now() - 1s, [&] { ++runs; });
  ASSERT_TRUE(test::waitFor([&] { return runs.load() == 1; }, 10s));
  EXPECT_TRUE(watchdog.disarm());
}

TEST(WatchdogThreads, DisarmWaitsForAnActionUnderWay) {
  Watchdog watchdog;
  std::atomic<bool> started{false}, finished{false};
  watchdog.arm(Watchdog::Clock::now(), [&] {
    started = true;
    std::this_thread::sleep_for(200ms);
    finished = true;
  });
  ASSERT_TRUE(test::waitFor([&] { return started.load(); }, 10s));
  // disarm is called during the action's 200ms sleep, so finished can be true only if disarm
  // waited for the action to end.
  EXPECT_TRUE(watchdog.disarm());
  EXPECT_TRUE(finished.load());
}

TEST(WatchdogThreads, DestroyedWhileArmedTheActionNeverRuns) {
  std::atomic<int> runs{0};
  {
    Watchdog watchdog;
    watchdog.arm(Watchdog::Clock::now() + 10s, [&] { ++runs; });
  }
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace zorvane::core::process
