// The stage drawn by OpenGL in a real window, dark and light, as pictures
// to look at: the local tower holding the keyboard, two monitors (the
// second selected) and a Mac peer.

#include <gtest/gtest.h>

#include "app/src/ui/pages/home/stage_view.h"
#include "app/src/ui/theme/theme.h"
#include "tests/support/ui/page_screenshot.h"

namespace zorvane::ui {
namespace {

TEST(StageViewScreenshot, DarkAndLight) {
  test::PageScreenshots shots(900, 260);
  if (shots.skipped()) GTEST_SKIP() << shots.reason();
  ASSERT_TRUE(shots.ready()) << shots.reason();
  const StageComputer local{"Desk", "windows", true, true};
  const StageComputer peer{"Studio", "macos", true, false};
  const std::vector<StageMonitor> monitors = {
      {"m1", "DELL U2720Q", "HDMI 1 \xC2\xB7 DDC/CI"},
      {"m2", "LG UltraFine", "DisplayPort 1 \xC2\xB7 via Studio"},
  };
  auto images = shots.saveBoth("stage_view", [&] { drawStageView(local, &peer, monitors, "m2"); });
  ASSERT_TRUE(images);
  // The stage's floor colours differ between the themes; its top-left
  // corner carries the stage's top colour.
  const Palette darkP = makePalette(true);
  const test::Rgb corner = images->first.at(16 + 20, 14 + 5);
  EXPECT_NEAR(corner.r, darkP.stageTop.x * 255, 3);
  EXPECT_NEAR(corner.g, darkP.stageTop.y * 255, 3);
  EXPECT_NEAR(corner.b, darkP.stageTop.z * 255, 3);
}

}  // namespace
}  // namespace zorvane::ui
