// Pictures of the whole window (sidebar, top bar, page, dialogs, toasts) drawn
// by OpenGL in a real window under Xvfb, dark and light, saved as PNG files
// under the build's tests/artifacts for review. Each test checks in the
// pixels what a person looking at the pictures would check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/ui/modals/modals.h"
#include "app/src/ui/pages/utilities_page.h"
#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/recorder.h"
#include "imgui_internal.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/page_screenshot.h"
#include "tests/support/ui/screen_text.h"
#include "tests/support/ui/snapshot_fixture.h"
#include "tests/support/ui/ui_harness.h"
#include "tests/support/wait_for.h"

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
      // What the kit drew in the last frame, for finding things in the
      // picture.
      recorded_[i].clear();
      setRecorder(&recorded_[i]);
      images[i] = shots_->render(
          [&] {
            recorded_[i].clear();
            const core::AgentSnapshot snapshot = shot.agent.snapshot();
            drawRootFrame(shot.agent, snapshot, shot.state, kNow);
          },
          shot.state.dark);
      setRecorder(nullptr);
      if (!images[i]) return std::nullopt;
      EXPECT_TRUE(test::savePng(*images[i], test::artifactDir() / (name + (i == 0 ? "_dark.png" : "_light.png"))));
    }
    return std::make_pair(std::move(*images[0]), std::move(*images[1]));
  }

  // The items of the last frame of each theme (dark, light).
  const UiRecorder& recorded(bool dark) const { return recorded_[dark ? 0 : 1]; }

  std::optional<test::PageScreenshots> shots_;
  UiRecorder recorded_[2];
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

// Stray pixels (not the card's colour) in the band of a card's right margin,
// between its content's edge and its border, over its height less the
// rounded corners.
int strayInRightMargin(const test::Image& img, ImVec2 min, ImVec2 max, float padding) {
  const test::Rgb card = rgbOf(palette().card);
  int stray = 0;
  // The part of the card in the picture (the page may run on below it).
  const int bottom = std::min(static_cast<int>(max.y) - 14, img.height);
  const int right = std::min(static_cast<int>(max.x) - 3, img.width);
  for (int y = std::max(static_cast<int>(min.y) + 14, 0); y < bottom; ++y) {
    for (int x = static_cast<int>(max.x - padding) + 2; x < right; ++x) {
      if (!near(img.at(x, y), card, 12)) ++stray;
    }
  }
  return stray;
}

core::Scene scene(const std::string& id, const std::string& name, const std::string& target) {
  core::Scene s;
  s.id = id;
  s.name = name;
  s.target = target;
  return s;
}

// A failed scene's summary ends with its reason, the part a person needs: it
// wraps inside the Saved scenes card and Home's Quick Scenes card.
TEST_F(WindowScreenshots, SceneResultsWrapInsideTheirCards) {
  const std::string summary =
      "A display did not switch. Nothing was changed. a1b2c3d4e5f60718293a4b5c6d7e8f90 is not connected or not "
      "ready (asleep, locked or missing permissions).";
  auto withScenes = [&](Shot& s, int page) {
    s.agent.state.scenes = {scene("work-on-mac", "Work on Mac", "a1b2c3d4e5f60718293a4b5c6d7e8f90"),
                            scene("gaming-pc", "Gaming PC", "local")};
    core::SceneResult result;
    result.ok = false;
    result.summary = summary;
    s.agent.state.lastScene = result;
    s.state.page = page;
  };
  const struct {
    const char* name;
    int width;
    int height;
    int page;
    const char* card;
  } cases[] = {
      {"window_scenes_tab_1240", 1240, 800, PageUtilitiesScenes, "ut_sc_list"},
      {"window_scenes_tab_920", 920, 620, PageUtilitiesScenes, "ut_sc_list"},
      // Tall enough that the Home page's last cards are in view.
      {"window_home_scenes_1240", 1240, 1500, PageHome, "home_scenes"},
      {"window_home_scenes_920", 920, 1700, PageHome, "home_scenes"},
  };
  for (const auto& c : cases) {
    open(c.width, c.height);
    if (IsSkipped()) return;
    const auto images = shoot(c.name, "monitors_mixed", [&](Shot& s) { withScenes(s, c.page); });
    ASSERT_TRUE(images) << c.name;
    for (bool dark : {true, false}) {
      applyTheme(dark);
      const std::string where = std::string(c.name) + (dark ? " dark" : " light");
      const RecordedItem* card = recorded(dark).first(RecordKind::FillRect, c.card, "card");
      const RecordedItem* shown = recorded(dark).text(summary);
      ASSERT_NE(card, nullptr) << where;
      ASSERT_NE(shown, nullptr) << where;
      EXPECT_LE(shown->max.x, card->max.x - 17.0f) << where << ": the summary ends inside the card";
      EXPECT_LE(shown->max.y, card->max.y) << where;
      EXPECT_EQ(strayInRightMargin(dark ? images->first : images->second, card->min, card->max, 18.0f), 0)
          << where;
    }
  }
}

// Scrolled down one page, a click on another opens that one at its top: its
// header, not the middle of it, is what the picture shows.
TEST_F(WindowScreenshots, PagesOpenAtTheirTop) {
  open(1240, 800);
  for (bool dark : {true, false}) {
    Shot shot;
    shot.agent.state = test::loadSnapshotFixture("monitors_mixed");
    shot.state.dark = dark;
    auto draw = [&] {
      recorded_[0].clear();
      const core::AgentSnapshot snapshot = shot.agent.snapshot();
      drawRootFrame(shot.agent, snapshot, shot.state, kNow);
    };
    setRecorder(&recorded_[0]);
    ASSERT_TRUE(shots_->render(draw, dark));
    ImGuiWindow* content = nullptr;
    for (ImGuiWindow* window : GImGui->Windows) {
      const std::string name = window->Name;
      const std::size_t at = name.find("/##content_scroll");
      if (at != std::string::npos && name.find('/', at + 1) == std::string::npos) content = window;
    }
    ASSERT_NE(content, nullptr);
    ImGui::SetScrollY(content, 400.0f);
    const auto scrolled = shots_->render(draw, dark);
    ASSERT_TRUE(scrolled);
    EXPECT_TRUE(test::savePng(*scrolled, test::artifactDir() /
                                             (std::string("window_home_scrolled_") + (dark ? "dark" : "light") + ".png")));
    shot.state.page = PageDisplays;  // as a click on Displays does
    const auto opened = shots_->render(draw, dark);
    setRecorder(nullptr);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(test::savePng(*opened, test::artifactDir() /
                                           (std::string("window_displays_opened_") + (dark ? "dark" : "light") + ".png")));
    const RecordedItem* eyebrow = recorded_[0].text("WORKSPACE / DISPLAYS");
    ASSERT_NE(eyebrow, nullptr);
    EXPECT_FLOAT_EQ(eyebrow->min.y, 70.0f + 1.0f + 22.0f) << (dark ? "dark" : "light");
  }
}

// The words the window uses for platforms, counts and the clipboard's peer,
// and the Home picture's computers, on the pages that show them.
TEST_F(WindowScreenshots, LabelsReadAsAPersonExpects) {
  open(1240, 800);
  const std::string mac = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
  auto linuxDesk = [&](Shot& s) {
    s.agent.state.platformName = "linux";
    core::RemoteMonitorState one;
    one.availability = 1;
    s.agent.state.remotePeers[mac].monitors["DEL-A1B2-1234"] = one;
    s.agent.state.clipboardStats.lastEvent = "sent 35 bytes to " + mac.substr(0, 8);
    s.agent.state.clipboardStats.lastPeerId = mac;
  };
  const struct {
    const char* name;
    int page;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  } cases[] = {
      {"window_labels_computers", PageComputers, {"Linux \xC2\xB7 This computer"}, {"linux \xC2\xB7 This computer"}},
      {"window_labels_diagnostics", PageSettingsDiagnostics, {"Yes \xC2\xB7 1 monitor", "ADA-DESK (Linux)"},
       {"Yes \xC2\xB7 1 monitors"}},
      {"window_labels_clipboard", PageUtilitiesOverview, {"sent 35 bytes to Studio-Mac"}, {"sent 35 bytes to a1b2c3d4"}},
      // One of the two paired computers is online: two are connected.
      {"window_labels_home", PageHome, {"Connected computers (2)", "Linux \xC2\xB7 Ready for handoff"},
       {"Connected computers (3)"}},
  };
  for (const auto& c : cases) {
    const auto images = shoot(c.name, "online_controlling", [&](Shot& s) {
      linuxDesk(s);
      s.state.page = c.page;
    });
    ASSERT_TRUE(images) << c.name;
    for (bool dark : {true, false}) {
      const std::string where = std::string(c.name) + (dark ? " dark" : " light");
      for (const std::string& text : c.shown) EXPECT_NE(recorded(dark).text(text), nullptr) << where << ": " << text;
      for (const std::string& text : c.notShown) EXPECT_EQ(recorded(dark).text(text), nullptr) << where << ": " << text;
    }
    if (c.page == PageHome) {
      // This Linux computer stands on the stage without the Windows logo.
      for (bool dark : {true, false}) {
        EXPECT_NE(recorded(dark).first(RecordKind::StrokeRect, "local/##tower", "outline"), nullptr);
        EXPECT_EQ(recorded(dark).first(RecordKind::Icon, "local/##tower", "mark"), nullptr);
      }
    }
  }
}

// A computer that connected to this one is shown at the address it listens
// on, written as plain IPv4: the address a real link gives it (two peers on
// loopback, one dialling the other, which listens on both IPv6 and IPv4 as
// the program does, so the connection arrives IPv4-mapped) on the Computers
// page and on Diagnostics, not the mapped form with the connection's
// passing port.
TEST_F(WindowScreenshots, APeersAddressIsItsPlainIPv4AndListeningPort) {
  std::string want;
  std::string address;
  {
    test::PeerNode dialler("alpha");
    core::PeerOptions dualStack = test::testPeerOptions();
    dualStack.loopbackOnly = false;
    test::PeerNode listener("beta", dualStack);
    ASSERT_TRUE(test::startOnlinePair(dialler, listener));
    want = "127.0.0.1:" + std::to_string(dialler.port());
    // The Hello that names the listening port follows the connection.
    (void)test::waitFor(
        [&] {
          const auto status = listener.status(dialler.id());
          return status && status->address == want;
        },
        std::chrono::seconds(2));
    const std::optional<core::PeerStatus> shown = listener.status(dialler.id());
    ASSERT_TRUE(shown);
    address = shown->address;
  }

  open(1240, 1000);
  const std::string mac = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
  for (const auto& [name, page] : {std::pair{"window_peer_address_computers", PageComputers},
                                   std::pair{"window_peer_address_diagnostics", PageSettingsDiagnostics}}) {
    const auto images = shoot(name, "online_controlling", [&, page = page](Shot& s) {
      for (core::PeerStatus& peer : s.agent.state.peers) {
        if (peer.peerId == mac) peer.address = address;
      }
      s.state.page = page;
    });
    ASSERT_TRUE(images) << name;
    for (bool dark : {true, false}) {
      const std::string where = std::string(name) + (dark ? " dark" : " light");
      EXPECT_NE(recorded(dark).text(want), nullptr) << where << ": the link gave " << address;
      for (const RecordedItem& item : recorded(dark).items()) {
        EXPECT_EQ(item.text.find("::ffff:"), std::string::npos) << where << ": " << item.text;
      }
    }
  }
}

// A toast stands where no control is: over the sidebar's status card when
// it fits there, else at the bottom right corner below the page. None of
// the controls lie under it, and its whole text is inside it.
TEST_F(WindowScreenshots, ToastsCoverNoControl) {
  const char* notice =
      "peers.json is corrupt (/home/ada/.local/share/Zorvane/peers.json): Zorvane started with no paired "
      "computers. The damaged file was kept as /home/ada/.local/share/Zorvane/peers.json.corrupt.";
  const struct {
    const char* name;
    int width, height, page;
    const char* fixture;
    const char* toast;
    bool error;
    bool inSidebar;
  } cases[] = {
      {"window_toast_computers", 920, 620, PageComputers, "no_peers", "Connecting to 192.168.1.20", false, true},
      {"window_toast_settings", 1024, 700, PageSettingsGeneral, "online_controlling", notice, true, true},
      // Too long for the sidebar's room at the smallest size: the corner.
      {"window_toast_corner", 920, 620, PageSettingsGeneral, "online_controlling", notice, true, false},
  };
  for (const auto& c : cases) {
    open(c.width, c.height);
    if (IsSkipped()) return;
    const auto images = shoot(c.name, c.fixture, [&](Shot& s) {
      s.state.page = c.page;
      s.state.showToast(kNow, c.toast, c.error);
    });
    ASSERT_TRUE(images) << c.name;
    const ImGuiWindow* toast = ImGui::FindWindowByName("##toast");
    ASSERT_NE(toast, nullptr);
    const ImGuiWindow* content = nullptr;
    for (const ImGuiWindow* window : GImGui->Windows) {
      const std::string name = window->Name;
      const std::size_t at = name.find("/##content_scroll");
      if (at != std::string::npos && name.find('/', at + 1) == std::string::npos) content = window;
    }
    ASSERT_NE(content, nullptr);
    const ImVec2 min = toast->Pos;
    const ImVec2 max(toast->Pos.x + toast->Size.x, toast->Pos.y + toast->Size.y);
    for (bool dark : {true, false}) {
      const std::string where = std::string(c.name) + (dark ? " dark" : " light");
      const RecordedItem* shown = recorded(dark).text(c.toast);
      ASSERT_NE(shown, nullptr) << where;
      EXPECT_LE(shown->max.x, max.x) << where;
      EXPECT_LE(shown->max.y, max.y) << where;
      int controls = 0;
      for (const RecordedItem& item : recorded(dark).items()) {
        if (item.kind != RecordKind::HitArea) continue;
        ++controls;
        // Controls of the page may run on below the content area's end:
        // what shows of them ends there.
        ImVec2 itemMax = item.max;
        if (item.path.rfind(content->Name, 0) == 0) itemMax.y = std::min(itemMax.y, content->InnerClipRect.Max.y);
        const bool under = item.min.x < max.x && min.x < itemMax.x && item.min.y < max.y && min.y < itemMax.y;
        EXPECT_FALSE(under) << where << ": " << item.path;
      }
      EXPECT_GT(controls, 10) << where;
      // Just above the toast: the sidebar, or the window's background
      // between the page and the toast.
      applyTheme(dark);
      const test::Image& img = dark ? images->first : images->second;
      const int gapY = static_cast<int>(min.y) - 4;
      const float sidebar = rootLayout(static_cast<float>(c.width)).sidebar;
      EXPECT_EQ(max.x <= sidebar, c.inSidebar) << where;
      EXPECT_TRUE(near(img.at(static_cast<int>(min.x) + 20, gapY), rgbOf(c.inSidebar ? palette().sidebar : palette().bg), 6))
          << where << ": " << text(img.at(static_cast<int>(min.x) + 20, gapY));
    }
  }
}

// The rows, by their pixels, in [x0, x1) that are not the colour at (x0, y)
// of the band [y0, y1): the top and bottom rows drawn on, or (-1, -1).
std::pair<int, int> inkRows(const test::Image& img, int x0, int x1, int y0, int y1, const test::Rgb& ground) {
  int top = -1;
  int bottom = -1;
  for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x) {
      if (!near(img.at(x, y), ground, 40)) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  return {top, bottom};
}

// Switch rows with a hint keep a gap before the next row, and the Logs
// tab's "Follow" label stands level with its switch, in the pictures.
TEST_F(WindowScreenshots, SwitchRowsAndTheFollowLabelLineUp) {
  open(1240, 900);
  const auto general = shoot("window_switch_rows", "online_controlling", [](Shot& s) {
    s.state.page = PageSettingsGeneral;
  });
  ASSERT_TRUE(general);
  const UiRecorder generalItems[2] = {recorded(true), recorded(false)};
  const auto logs = shoot("window_follow", "online_controlling", [](Shot& s) { s.state.page = PageSettingsLogs; });
  ASSERT_TRUE(logs);
  for (bool dark : {true, false}) {
    applyTheme(dark);
    const std::string where = dark ? "dark" : "light";
    // Logs: the glyphs of "Follow" and the switch's track share a middle.
    const RecordedItem* label = recorded(dark).text("Follow");
    const RecordedItem* track = recorded(dark).first(RecordKind::FillRect, "as/##sw", "track");
    ASSERT_NE(label, nullptr) << where;
    ASSERT_NE(track, nullptr) << where;
    const test::Image& img = dark ? logs->first : logs->second;
    const test::Rgb card = rgbOf(palette().card);
    const auto [glyphTop, glyphBottom] = inkRows(img, static_cast<int>(label->min.x), static_cast<int>(label->max.x),
                                                 static_cast<int>(track->min.y) - 10,
                                                 static_cast<int>(track->max.y) + 10, card);
    const auto [trackTop, trackBottom] =
        inkRows(img, static_cast<int>(track->min.x) + 12, static_cast<int>(track->max.x) - 12,
                static_cast<int>(track->min.y) - 10, static_cast<int>(track->max.y) + 10, card);
    ASSERT_GE(glyphTop, 0) << where;
    ASSERT_GE(trackTop, 0) << where;
    EXPECT_LE(std::abs((glyphTop + glyphBottom) - (trackTop + trackBottom)), 4)
        << where << ": glyphs " << glyphTop << ".." << glyphBottom << ", track " << trackTop << ".." << trackBottom;
    // General: under "Start Zorvane in the background." a gap before the
    // next row's label.
    const UiRecorder& items = generalItems[dark ? 0 : 1];
    const RecordedItem* hint = items.text("Start Zorvane in the background.");
    const RecordedItem* next = items.text("Allow DDC/CI monitor switching");
    ASSERT_NE(hint, nullptr) << where;
    ASSERT_NE(next, nullptr) << where;
    const test::Image& rows = dark ? general->first : general->second;
    const auto [hintTop, hintBottom] = inkRows(rows, static_cast<int>(hint->min.x), static_cast<int>(hint->max.x),
                                               static_cast<int>(hint->min.y), static_cast<int>(hint->max.y) + 2, card);
    const auto [nextTop, nextBottom] = inkRows(rows, static_cast<int>(next->min.x), static_cast<int>(next->max.x),
                                               static_cast<int>(next->min.y) - 2, static_cast<int>(next->max.y), card);
    ASSERT_GE(hintBottom, 0) << where;
    ASSERT_GE(nextTop, 0) << where;
    EXPECT_GE(nextTop - hintBottom, 14) << where << ": the hint's ink ends at " << hintBottom
                                        << ", the next label's starts at " << nextTop;
  }
}

// The new-scene editor's fields, as the pictures need them.
struct SceneEditor {
  std::string name;
  int target = 0;
  bool moveInput = true;
  int audio = 0;
  int clipboard = 0;
  int deckKey = 0;
  void into(UiState& s) const {
    std::snprintf(s.sceneName, sizeof s.sceneName, "%s", name.c_str());
    s.sceneTargetIndex = target;
    s.sceneMoveInput = moveInput;
    s.sceneAudioOutputIndex = audio;
    s.sceneClipboardMode = clipboard;
    s.sceneDeckKey = deckKey;
  }
  static SceneEditor of(const UiState& s) {
    return SceneEditor{s.sceneName, s.sceneTargetIndex, s.sceneMoveInput, s.sceneAudioOutputIndex,
                       s.sceneClipboardMode, s.sceneDeckKey};
  }
};

void withSpeakers(core::AgentSnapshot& snapshot) {
  snapshot.audioDevices = {{"out-1", "Speakers", true, true}, {"out-2", "Headset", true, false}};
}

// After Save the editor shows every field at its start, the sound output
// included: the picture of it filled in, and of it once saved.
TEST_F(WindowScreenshots, TheSceneEditorStartsAfreshAfterSave) {
  const SceneEditor filled{"Work on Mac", 1, false, 2, 2, 3};
  SceneEditor saved;
  {
    // Saved by a click, headless (before the pictures' own window opens).
    test::UiHarness ui(ImVec2(1240, 1400));
    test::FakeAgent agent;
    agent.state = test::loadSnapshotFixture("online_controlling");
    withSpeakers(agent.state);
    UiState state;
    state.page = PageUtilitiesScenes;
    filled.into(state);
    auto draw = [&] { drawUtilitiesPage(agent, agent.snapshot(), state, ui.now()); };
    ASSERT_TRUE(ui.click("Save scene", draw));
    ASSERT_EQ(state.toastText, "Saved Work on Mac");
    saved = SceneEditor::of(state);
  }
  open(1240, 1000);
  for (const auto& [name, editor] : {std::pair{"window_scene_editor_filled", filled},
                                     std::pair{"window_scene_editor_saved", saved}}) {
    const auto images = shoot(name, "online_controlling", [&, editor = editor](Shot& s) {
      withSpeakers(s.agent.state);
      s.state.page = PageUtilitiesScenes;
      editor.into(s.state);
    });
    ASSERT_TRUE(images) << name;
  }
  for (bool dark : {true, false}) {
    const std::string where = dark ? "dark" : "light";
    const UiRecorder& r = recorded(dark);
    ASSERT_NE(r.first(RecordKind::HitArea, "##sc_aud"), nullptr) << where;
    EXPECT_EQ(r.first(RecordKind::HitArea, "##sc_tgt")->text, "ADA-DESK") << where;
    EXPECT_EQ(r.first(RecordKind::HitArea, "##sc_aud")->text, "Don't change") << where;
    EXPECT_EQ(r.first(RecordKind::HitArea, "##sc_clip")->text, "Don't change") << where;
    EXPECT_EQ(r.first(RecordKind::HitArea, "##sc_dk")->text, "None") << where;
  }
}

// "Configure workstation" with six monitors at the smallest window: its
// body, taller than the room left to it, shows its scroll bar's grab, and
// its header and buttons stay in the picture while the body is scrolled to
// its end. Closed and opened again, it shows the body's start: the picture
// of it reopened shows the first monitor's row, as the picture of it
// scrolled does not.
TEST_F(WindowScreenshots, AScrolledDialogReopensAtItsTop) {
  open(920, 620);
  test::ScreenText reader;
  for (bool dark : {true, false}) {
    Shot shot;
    shot.agent.state = test::loadSnapshotFixture("monitors_mixed");
    for (int i = 0; i < 4; ++i) {
      core::LocalMonitorStatus m;
      m.id = "MON-" + std::to_string(100 + i);
      m.name = "Monitor " + std::to_string(i);
      m.availability = 1;
      m.lastInput = 0x0F;
      shot.agent.state.monitors.push_back(m);
    }
    shot.state.dark = dark;
    UiRecorder& items = recorded_[0];
    auto draw = [&] {
      items.clear();
      const core::AgentSnapshot snapshot = shot.agent.snapshot();
      drawRootFrame(shot.agent, snapshot, shot.state, kNow);
    };
    const std::string theme = dark ? "dark" : "light";
    setRecorder(&items);
    openWorkstationModal(shot.state, shot.agent.snapshot());
    shot.state.modal = ModalWorkstation;
    const auto top = shots_->render(draw, dark);
    ASSERT_TRUE(top);
    EXPECT_TRUE(test::savePng(*top, test::artifactDir() / ("window_dialog_six_monitors_" + theme + ".png")));
    ImGuiWindow* body = nullptr;
    for (ImGuiWindow* window : GImGui->Windows) {
      if (window->Active && std::string(window->Name).rfind("##modal_card/##ws_body", 0) == 0) body = window;
    }
    ASSERT_NE(body, nullptr);
    ASSERT_GT(body->ScrollMax.y, 0.0f) << "taller than its room";
    // The grab, at the top of the bar: pixels of it stand out from the card.
    applyTheme(dark);
    const ImRect bar = ImGui::GetWindowScrollbarRect(body, ImGuiAxis_Y);
    int grab = 0;
    for (int y = static_cast<int>(bar.Min.y); y < static_cast<int>(bar.Min.y + bar.GetHeight() * 0.5f); ++y) {
      for (int x = static_cast<int>(bar.Min.x); x < static_cast<int>(bar.Max.x); ++x) {
        if (!near(top->at(x, y), rgbOf(palette().card), 6)) ++grab;
      }
    }
    EXPECT_GT(grab, 40) << theme << ": no scroll bar shown in " << bar.Min.x << ".." << bar.Max.x;
    // The first monitor's row, as drawn.
    std::string firstRow;
    for (const RecordedItem& item : items.items()) {
      if (item.kind == RecordKind::Text && item.role == "secondary" &&
          item.path.find("##ws_body") != std::string::npos && item.text.ends_with(" input")) {
        firstRow = item.text;
        break;
      }
    }
    ASSERT_FALSE(firstRow.empty());
    const test::TextStyle row{FontFace::Regular, 11.5f};
    EXPECT_FALSE(reader.find(*top, firstRow, row).empty()) << theme << ": " << firstRow;

    ImGui::SetScrollY(body, body->ScrollMax.y);
    const auto scrolled = shots_->render(draw, dark);
    ASSERT_TRUE(scrolled);
    EXPECT_TRUE(test::savePng(*scrolled, test::artifactDir() / ("window_dialog_scrolled_" + theme + ".png")));
    const test::TextStyle title{FontFace::Bold, 18};
    EXPECT_TRUE(reader.find(*scrolled, firstRow, row).empty()) << theme << ": scrolled past " << firstRow;
    EXPECT_FALSE(reader.find(*scrolled, "Configure workstation", title).empty()) << theme << ": header in view";
    for (const char* button : {"Cancel", "Save changes"}) {
      EXPECT_FALSE(reader.find(*scrolled, button, test::TextStyle{FontFace::Semibold, 13}).empty())
          << theme << ": " << button;
    }

    shot.state.modal = ModalNone;  // as Cancel does
    ASSERT_TRUE(shots_->render(draw, dark));
    openWorkstationModal(shot.state, shot.agent.snapshot());
    shot.state.modal = ModalWorkstation;
    const auto reopened = shots_->render(draw, dark);
    setRecorder(nullptr);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(test::savePng(*reopened, test::artifactDir() / ("window_dialog_reopened_" + theme + ".png")));
    EXPECT_FALSE(reader.find(*reopened, firstRow, row).empty()) << theme << ": reopened at its top";
  }
}

}  // namespace
}  // namespace zorvane::ui
