#include "ravozerade/src/window/monitor_choice.h"

#include <gtest/gtest.h>

namespace zorvane::ravozerade {
namespace {

TEST(MonitorChoice, RequestedInRangeElseSecondElsePrimary) {
  struct Case {
    int requested, count;
    bool primary;
    int index, number;
  };
  const Case cases[] = {
      {-1, 1, true, 0, 1},   // none given, one monitor: the primary, number 1
      {0, 1, false, 0, 1},   // --monitor 1
      {2, 2, false, 1, 2},   // --monitor 3 of two: the second
      {-1, 2, false, 1, 2},  // none given, two: the second
      {0, 3, false, 0, 1},   {2, 3, false, 2, 3},
      {5, 1, true, 0, 1},    // out of range with one monitor
      {-1, 4, false, 1, 2},
  };
  for (const Case& c : cases) {
    const std::optional<MonitorChoice> choice = chooseMonitor(c.requested, c.count);
    ASSERT_TRUE(choice) << c.requested << " of " << c.count;
    EXPECT_EQ(choice->primary, c.primary) << c.requested << " of " << c.count;
    if (!c.primary) {
      EXPECT_EQ(choice->listIndex, c.index) << c.requested << " of " << c.count;
    }
    EXPECT_EQ(choice->number, c.number) << c.requested << " of " << c.count;
  }
  EXPECT_FALSE(chooseMonitor(-1, 0));
  EXPECT_FALSE(chooseMonitor(0, 0));
}

}  // namespace
}  // namespace zorvane::ravozerade
