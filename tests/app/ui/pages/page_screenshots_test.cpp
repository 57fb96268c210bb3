// Pictures of the Home, Computers, Displays and Input pages drawn by OpenGL
// in a real window under Xvfb, dark and light, from the fixture snapshots,
// saved as PNG files under the build's tests/artifacts for review. Each
// test also checks that both pictures hold the page (not an empty frame in
// the theme's background) and differ between the themes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/src/ui/pages/computers_page.h"
#include "app/src/ui/pages/displays_page.h"
#include "app/src/ui/pages/home_page.h"
#include "app/src/ui/pages/input_page.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/page_screenshot.h"
#include "tests/support/ui/snapshot_fixture.h"

namespace zorvane::ui {
namespace {

using PageFn = void (*)(core::AgentControl&, const core::AgentSnapshot&, UiState&, double);

const std::vector<std::string> kFixtures = {"no_peers", "paired_offline", "online_controlling", "pairing_pending",
                                            "monitors_mixed"};

// The share of pixels that differ from the frame's corner (the background).
double drawnShare(const test::Image& img) {
  const test::Rgb bg = img.at(img.width - 1, img.height - 1);
  std::size_t differ = 0;
  for (int y = 0; y < img.height; y += 2) {
    for (int x = 0; x < img.width; x += 2) {
      const test::Rgb c = img.at(x, y);
      if (c.r != bg.r || c.g != bg.g || c.b != bg.b) ++differ;
    }
  }
  return static_cast<double>(differ) / (static_cast<double>(img.width / 2) * (img.height / 2));
}

void shootPage(const char* page, PageFn draw, int height) {
  test::PageScreenshots shots(1000, height);
  if (shots.skipped()) GTEST_SKIP() << shots.reason();
  ASSERT_TRUE(shots.ready()) << shots.reason();
  for (const std::string& fixture : kFixtures) {
    test::FakeAgent agent;
    agent.state = test::loadSnapshotFixture(fixture);
    UiState state;
    const auto images = shots.saveBoth(std::string(page) + "_" + fixture, [&] {
      const core::AgentSnapshot snapshot = agent.snapshot();
      draw(agent, snapshot, state, 1.0);
    });
    ASSERT_TRUE(images) << fixture;
    EXPECT_GT(drawnShare(images->first), 0.05) << fixture << ": the dark picture shows the page";
    EXPECT_GT(drawnShare(images->second), 0.05) << fixture << ": the light picture shows the page";
    EXPECT_NE(images->first.rgb, images->second.rgb) << fixture;
    EXPECT_TRUE(agent.calls.empty()) << fixture << ": drawing alone calls nothing";
  }
}

TEST(PageScreenshots, Home) { shootPage("home", drawHomePage, 1150); }
TEST(PageScreenshots, Computers) { shootPage("computers", drawComputersPage, 900); }
TEST(PageScreenshots, Displays) { shootPage("displays", drawDisplaysPage, 1100); }
TEST(PageScreenshots, Input) { shootPage("input", drawInputPage, 1000); }

}  // namespace
}  // namespace zorvane::ui
