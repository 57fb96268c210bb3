// Pictures of the whole window (sidebar, top bar, page, dialogs, toasts) drawn
// by OpenGL in a real window under Xvfb, dark and light, saved as PNG files
// under the build's tests/artifacts for review. Each test checks in the
// pixels what a person looking at the pictures would check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/src/ui/modals/modals.h"
#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/page_screenshot.h"
#include "tests/support/ui/snapshot_fixture.h"

namespace zorvane::ui {
namespace {

constexpr double kNow = 1.0;

test::Rgb rgbOf(const ImVec4& c) {
  auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return {byte(c.x), byte(c.y), byte(c.z)};
}

bool near(const test::Rgb& a, const test::Rgb& b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

int brightness(const test::Rgb& c) { return c.r + c.g + c.b; }

std::string text(const test::Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The whole window of one fixture, its UI state set up by prepare.
struct Shot {
  test::FakeAgent agent;
  UiState state;
};

class WindowScreenshots : public ::testing::Test {
 protected:
  void open(int width, int height) {
    shots_.emplace(width, height);
    if (shots_->skipped()) GTEST_SKIP() << shots_->reason();
    ASSERT_TRUE(shots_->ready()) << shots_->reason();
    shots_->setPageWindow(false);
    width_ = width;
    height_ = height;
  }

  // Both themes of the window, saved as <name>_dark.png and <name>_light.png.
  std::optional<std::pair<test::Image, test::Image>> shoot(const std::string& name, const std::string& fixture,
                                                            const std::function<void(Shot&)>& prepare) {
    std::optional<test::Image> images[2];
    for (int i = 0; i < 2; ++i) {
      Shot shot;
      shot.agent.state = test::loadSnapshotFixture(fixture);
      shot.state.dark = i == 0;
      prepare(shot);
      images[i] = shots_->render(
          [&] {
            const core::AgentSnapshot snapshot = shot.agent.snapshot();
            drawRootFrame(shot.agent, snapshot, shot.state, kNow);
          },
          shot.state.dark);
      if (!images[i]) return std::nullopt;
      EXPECT_TRUE(test::savePng(*images[i], test::artifactDir() / (name + (i == 0 ? "_dark.png" : "_light.png"))));
    }
    return std::make_pair(std::move(*images[0]), std::move(*images[1]));
  }

  std::optional<test::PageScreenshots> shots_;
  int width_ = 0;
  int height_ = 0;
};

// Open, a dialog dims the whole window behind it (the sidebar, the top bar
// and the page) and its card stands undimmed above the scrim.
TEST_F(WindowScreenshots, DialogsDimTheWindowBehindTheirCard) {
  open(1240, 800);
  const auto plain = shoot("window_no_dialog", "monitors_mixed", [](Shot&) {});
  ASSERT_TRUE(plain);
  for (int modal : {ModalWorkstation, ModalNetworkDisplay, ModalAllowMonitorSwitching}) {
    const std::string name = "window_dialog_" + std::to_string(modal);
    const auto dimmed = shoot(name, "monitors_mixed", [modal](Shot& s) {
      const core::AgentSnapshot snapshot = s.agent.snapshot();
      if (modal == ModalWorkstation) openWorkstationModal(s.state, snapshot);
      if (modal == ModalNetworkDisplay) openRavOzeradeModal(s.state, snapshot);
      s.state.modal = modal;
    });
    ASSERT_TRUE(dimmed) << name;
    for (bool dark : {true, false}) {
      const test::Image& before = dark ? plain->first : plain->second;
      const test::Image& after = dark ? dimmed->first : dimmed->second;
      applyTheme(dark);
      // The sidebar, the top bar and the page, far from the card.
      for (const auto& [x, y] : {std::pair{100, 400}, std::pair{700, 30}, std::pair{1100, 760}}) {
        EXPECT_LT(brightness(after.at(x, y)) + 20, brightness(before.at(x, y)))
            << name << (dark ? " dark" : " light") << " at " << x << "," << y << ": " << text(before.at(x, y))
            << " -> " << text(after.at(x, y));
      }
      // The card's left margin, level with the window's middle: the card
      // colour, not dimmed.
      const int cardLeft = (width_ - 475) / 2;
      EXPECT_TRUE(near(after.at(cardLeft + 10, height_ / 2), rgbOf(palette().card)))
          << name << (dark ? " dark" : " light") << ": " << text(after.at(cardLeft + 10, height_ / 2));
    }
  }
}

// The rows the card spans at column x: the run of card colour through the
// window's middle.
std::pair<int, int> cardRows(const test::Image& img, int x) {
  const test::Rgb card = rgbOf(palette().card);
  int top = img.height / 2;
  int bottom = img.height / 2;
  while (top > 0 && near(img.at(x, top - 1), card)) --top;
  while (bottom + 1 < img.height && near(img.at(x, bottom + 1), card)) ++bottom;
  return {top, bottom};
}

// Texts end inside the card: its right margin (between the content's edge
// and the border) holds nothing but the card's colour.
TEST_F(WindowScreenshots, DialogTextsStayInsideTheCard) {
  open(1240, 800);
  for (int modal : {ModalWorkstation, ModalNetworkDisplay, ModalAllowMonitorSwitching}) {
    const std::string name = "window_dialog_margin_" + std::to_string(modal);
    const auto images = shoot(name, "monitors_mixed", [modal](Shot& s) {
      const core::AgentSnapshot snapshot = s.agent.snapshot();
      if (modal == ModalWorkstation) openWorkstationModal(s.state, snapshot);
      if (modal == ModalNetworkDisplay) openRavOzeradeModal(s.state, snapshot);
      s.state.modal = modal;
    });
    ASSERT_TRUE(images) << name;
    for (bool dark : {true, false}) {
      const test::Image& img = dark ? images->first : images->second;
      applyTheme(dark);
      const int cardLeft = (width_ - 475) / 2;
      const int cardRight = cardLeft + 475;
      const auto [top, bottom] = cardRows(img, cardLeft + 10);
      ASSERT_GT(bottom - top, 100) << name;
      int stray = 0;
      for (int y = top + 16; y < bottom - 16; ++y) {
        for (int x = cardRight - 20; x < cardRight - 3; ++x) {
          if (!near(img.at(x, y), rgbOf(palette().card), 12)) ++stray;
        }
      }
      EXPECT_EQ(stray, 0) << name << (dark ? " dark" : " light");
    }
  }
}

// The network display dialog's monitor number can be read: the pictures of
// monitor 1 and monitor 8 differ by a whole digit inside the number field.
TEST_F(WindowScreenshots, TheDialogsMonitorNumberCanBeRead) {
  open(1240, 800);
  std::optional<std::pair<test::Image, test::Image>> byNumber[2];
  for (int i = 0; i < 2; ++i) {
    const int number = i == 0 ? 1 : 8;
    byNumber[i] = shoot("window_dialog_monitor_" + std::to_string(number), "monitors_mixed", [number](Shot& s) {
      openRavOzeradeModal(s.state, s.agent.snapshot());
      s.state.ravOzeradeMonitor.store(number);
    });
    ASSERT_TRUE(byNumber[i]);
  }
  // The field: 8 px right of the host field, which is the card's width less
  // 140 wide, 86 px wide.
  const int fieldLeft = (width_ - 475) / 2 + 22 + (475 - 140) + 8;
  for (bool dark : {true, false}) {
    const test::Image& one = dark ? byNumber[0]->first : byNumber[0]->second;
    const test::Image& eight = dark ? byNumber[1]->first : byNumber[1]->second;
    int differ = 0;
    int minX = width_;
    int maxX = 0;
    for (int y = 0; y < height_; ++y) {
      for (int x = fieldLeft; x < fieldLeft + 86; ++x) {
        if (!near(one.at(x, y), eight.at(x, y), 40)) {
          ++differ;
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
        }
      }
    }
    // A digit of the 14 px face is about 8 px wide and 10 high.
    EXPECT_GE(differ, 25) << (dark ? "dark" : "light");
    EXPECT_GE(maxX - minX + 1, 6) << (dark ? "dark" : "light");
  }
}

}  // namespace
}  // namespace zorvane::ui
