// The ZV_SIM_INPUT fixture: the strict reader, and the host and sender it
// sets up.

#include "platform/sim/input/input_fixture.h"

#include <gtest/gtest.h>

namespace zorvane::platform::sim {
namespace {

// Each case pairs a malformed fixture with the exact error text, which names where the fault sits:
// the top level, the virtual_screen object, or a field path such as virtual_screen.x. The x of
// 2147483647 fails because x plus a width of 10 passes the 32-bit range, and an install_error of
// -1 fails because it is not an unsigned 32-bit code.
TEST(SimInputFixture, MalformedFixturesAreRefusedWithTheirPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "the top level: expected an object"},
      {R"({"screen": {}})", "the top level: unknown key \"screen\""},
      {R"({"virtual_screen": []})", "virtual_screen: expected an object"},
      {R"({"virtual_screen": {"x": 0, "y": 0, "width": 10}})", "virtual_screen: \"height\" is required"},
      {R"({"virtual_screen": {"x": 0, "y": 0, "width": 10, "height": 10, "dpi": 96}})",
       "virtual_screen: unknown key \"dpi\""},
      {R"({"virtual_screen": {"x": 0.5, "y": 0, "width": 10, "height": 10}})",
       "virtual_screen.x: expected a 32-bit integer"},
      {R"({"virtual_screen": {"x": 2147483647, "y": 0, "width": 10, "height": 10}})",
       "virtual_screen: the size must be positive and the screen inside 32-bit coordinates"},
      {R"({"virtual_screen": {"x": 0, "y": 0, "width": -5, "height": 10}})",
       "virtual_screen: the size must be positive and the screen inside 32-bit coordinates"},
      {R"({"install_error": -1})", "install_error: expected a 32-bit error code"},
  };
  for (const auto& [json, error] : cases) {
    const core::Result<SimInputFixture> fixture = parseSimInput(json);
    // ASSERT stops the loop at the first fixture that is wrongly accepted, so error() is only read
    // on a failed result.
    ASSERT_FALSE(fixture) << json;
    EXPECT_EQ(fixture.error(), error) << json;
  }
}

TEST(SimInputFixture, TheHostAndSenderShareTheScreen) {
  const core::Result<SimInputFixture> fixture =
      parseSimInput(R"({"virtual_screen": {"x": -1920, "y": -200, "width": 4480, "height": 1440}, "install_error": 5})");
  ASSERT_TRUE(fixture) << fixture.error();
  // The fixture gives x, y, width and height, but ScreenRect holds the edges: right is -1920 +
  // 4480 = 2560 and bottom is -200 + 1440 = 1240.
  EXPECT_EQ(fixture->virtualScreen, (core::ScreenRect{-1920, -200, 2560, 1240}));
  EXPECT_EQ(fixture->installError, 5u);
  const SimInput input = makeSimInput(*fixture);
  EXPECT_EQ(input.host->virtualScreen(), fixture->virtualScreen);
  EXPECT_EQ(input.sender->virtualScreen(), fixture->virtualScreen);
  // The host's cursor starts at the screen's centre: (-1920 + 2560) / 2 = 320 and (-200 + 1240) /
  // 2 = 520.
  EXPECT_EQ(input.host->cursor(), (core::CursorPoint{320, 520}));
  // An empty object is valid and gives a 1920 by 1080 screen at the origin with no install error.
  const core::Result<SimInputFixture> defaults = parseSimInput("{}");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->virtualScreen, (core::ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(defaults->installError, 0u);
}

}  // namespace
}  // namespace zorvane::platform::sim
