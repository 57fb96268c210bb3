// The root frame: sidebar and top bar by window width, the status texts, the
// navigation with its badges, the three top-bar buttons and the toast.
#include "app/src/ui/root/root_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/ui/theme/theme.h"
#include "app/src/ui/updates/update_manager.h"
#include "app/src/ui/widgets/scopes.h"
#include "imgui_internal.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/root_window.h"
#include "tests/support/ui/snapshot_fixture.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

using test::UiHarness;

// Sets the status of a window's update manager.
void setUpdate(UiState& state, int updateState, std::string latest = "2.4.0") {
  UpdateStatus next = state.updates->status();
  next.state = updateState;
  next.latestVersion = std::move(latest);
  state.updates->setStatus(next);
}

using Window = test::RootWindow;

float width(const RecordedItem& item) { return item.max.x - item.min.x; }

bool hasText(const UiHarness& ui, const std::string& text) { return ui.recorded().text(text) != nullptr; }

TEST(RootFrame, LayoutByWindowWidth) {
  const struct {
    float width;
    float sidebar;
    float padding;
    float content;
  } cases[] = {
      {1019, 192, 32, 827}, {1020, 224, 20, 796}, {1240, 224, 32, 1016}, {920, 192, 20, 728},
      {1011, 192, 20, 819}, {1012, 192, 32, 820}, {400, 192, 20, 300},   {0, 192, 20, 300},
  };
  for (const auto& c : cases) {
    const RootLayout layout = rootLayout(c.width);
    EXPECT_EQ(layout.sidebar, c.sidebar) << c.width;
    EXPECT_EQ(layout.padding, c.padding) << c.width;
    EXPECT_EQ(layout.content, c.content) << c.width;
  }
  // Drawn: the navigation fills the sidebar less its padding.
  for (float w : {1019.0f, 1020.0f}) {
    UiHarness ui(ImVec2(w, 800));
    Window window("no_peers");
    ui.frame(window.draw(ui));
    const RecordedItem* nav = ui.hit("##nav_home");
    ASSERT_NE(nav, nullptr) << w;
    EXPECT_FLOAT_EQ(nav->min.x, 14.0f) << w;
    EXPECT_FLOAT_EQ(width(*nav), rootLayout(w).sidebar - 28.0f) << w;
  }
}

TEST(RootFrame, NavIndexOfPage) {
  const int expected[] = {0, 1, 2, 3, 4, 4, 4, 4, 5, 5, 5};
  for (int page = 0; page <= 10; ++page) EXPECT_EQ(navIndexOfPage(page), expected[page]) << page;
  for (int page : {-1, 11, 99}) EXPECT_EQ(navIndexOfPage(page), 0) << page;
}

TEST(RootFrame, StatusCardAndChip) {
  const struct {
    const char* fixture;
    const char* card;
    const char* counts;
    const char* chip;
  } cases[] = {
      {"no_peers", "Workstation Ready", "1 computer \xC2\xB7 1 monitor", "Local ready"},
      {"paired_offline", "Workstation Ready", "3 computers \xC2\xB7 1 monitor", "Local ready"},
      {"online_controlling", "Workstation Online", "3 computers \xC2\xB7 1 monitor", "Workstation online"},
      {"pairing_pending", "Workstation Ready", "1 computer \xC2\xB7 1 monitor", "Local ready"},
      {"monitors_mixed", "Workstation Online", "2 computers \xC2\xB7 3 monitors", "Workstation online"},
  };
  for (const auto& c : cases) {
    UiHarness ui;
    Window window(c.fixture);
    ui.frame(window.draw(ui));
    EXPECT_TRUE(hasText(ui, c.card)) << c.fixture;
    EXPECT_TRUE(hasText(ui, c.counts)) << c.fixture;
    EXPECT_TRUE(hasText(ui, c.chip)) << c.fixture;
    EXPECT_TRUE(hasText(ui, "ADA-DESK")) << c.fixture;  // the name without ".local"
  }
}

TEST(RootFrame, TitlesAndTheSelectedEntryByPage) {
  const char* titles[] = {"Home",      "Displays",  "Computers", "Input",    "Utilities", "Utilities",
                          "Utilities", "Utilities", "Settings",  "Settings", "Settings"};
  const char* entries[] = {"##nav_home", "##nav_disp", "##nav_comp", "##nav_in", "##nav_util", "##nav_set"};
  for (int page = 0; page <= 10; ++page) {
    UiHarness ui;
    Window window("no_peers");
    window.state.page = page;
    ui.frame(window.draw(ui));
    EXPECT_TRUE(hasText(ui, titles[page])) << page;
    for (int entry = 0; entry < 6; ++entry) {
      const bool selected = ui.recorded().first(RecordKind::FillRect, entries[entry], "bar") != nullptr;
      EXPECT_EQ(selected, entry == navIndexOfPage(page)) << page << " " << entries[entry];
    }
  }
}

TEST(RootFrame, NavigationSetsThePage) {
  const struct {
    const char* id;
    int page;
  } cases[] = {{"##nav_disp", 1}, {"##nav_comp", 2}, {"##nav_in", 3}, {"##nav_util", 4}, {"##nav_set", 8},
               {"##nav_home", 0}};
  UiHarness ui;
  Window window("no_peers");
  window.state.page = PageSettingsLogs;
  for (const auto& c : cases) {
    ASSERT_TRUE(ui.click(c.id, window.draw(ui))) << c.id;
    EXPECT_EQ(window.state.page, c.page) << c.id;
  }
  EXPECT_TRUE(window.agent.actions().empty());
}

TEST(RootFrame, BellTellsWhatIsNew) {
  const struct {
    const char* fixture;
    int update;
    const char* toast;
    int page;  // afterwards; the test starts on Input (3)
    bool computersBadge;
    bool settingsBadge;
  } cases[] = {
      {"no_peers", ReadyToCheck, "Zorvane is listening on TCP 47803", 3, false, false},
      {"online_controlling", UpToDate, "All devices are connected. No new notifications.", 3, false, false},
      {"pairing_pending", CheckFailed, "Pending pairing request \xE2\x80\x94 open Computers to confirm", 3, true,
       false},
      {"pairing_pending", UpdateAvailable, "Zorvane v2.4.0 is available in Settings", 8, true, true},
      {"no_peers", ReadyToInstall, "Zorvane v2.4.0 is available in Settings", 8, false, true},
      {"no_peers", Downloading, "Zorvane is listening on TCP 47803", 3, false, false},
  };
  for (const auto& c : cases) {
    UiHarness ui;
    Window window(c.fixture);
    setUpdate(window.state, c.update);
    window.state.page = PageInput;
    ui.frame(window.draw(ui));
    EXPECT_EQ(ui.recorded().first(RecordKind::FillCircle, "##nav_comp", "badge") != nullptr, c.computersBadge)
        << c.fixture << " " << c.update;
    EXPECT_EQ(ui.recorded().first(RecordKind::FillCircle, "##nav_set", "badge") != nullptr, c.settingsBadge)
        << c.fixture << " " << c.update;
    const RecordedItem* bell = ui.recorded().first(RecordKind::StrokeRect, "##tb_bell", "outline");
    ASSERT_NE(bell, nullptr);
    ASSERT_TRUE(ui.click("##tb_bell", window.draw(ui)));
    EXPECT_EQ(window.state.toastText, c.toast) << c.fixture << " " << c.update;
    EXPECT_FALSE(window.state.toastError);
    EXPECT_EQ(window.state.page, c.page) << c.fixture << " " << c.update;
    EXPECT_TRUE(window.agent.actions().empty());
  }
}

TEST(RootFrame, ProfileButtonNamesThisComputer) {
  UiHarness ui;
  Window window("no_peers");
  ASSERT_TRUE(ui.click("##tb_user", window.draw(ui)));
  EXPECT_EQ(window.state.toastText, "Workstation: ADA-DESK (0f1e2d3c)");
}

TEST(RootFrame, ThemeButtonFlipsAndSavesTheTheme) {
  for (bool dark : {true, false}) {
    UiHarness ui(ImVec2(1240, 800), dark);
    Window window("online_controlling");
    window.state.dark = dark;
    // Clipboard sharing turned on after the edit copy was taken must survive.
    window.state.ensureConfigEdit(window.agent.state);
    window.agent.setClipboardSync(false, false);
    window.agent.clearCalls();
    ASSERT_TRUE(ui.click("##tb_theme", window.draw(ui)));
    EXPECT_EQ(window.state.dark, !dark);
    ASSERT_EQ(window.agent.ops(), std::vector<std::string>{"updateConfig"});
    EXPECT_EQ(window.agent.configs.back().dark_mode, !dark);
    EXPECT_FALSE(window.agent.configs.back().clipboard_sync);
    EXPECT_EQ(window.agent.configs.back().display_name, "ADA-DESK");
    EXPECT_EQ(window.state.toastText, dark ? "Switched to light theme" : "Switched to dark theme");
    EXPECT_FALSE(window.state.toastError);
  }
  // A failed save says so, and the window keeps the theme that is stored.
  UiHarness ui;
  Window window("no_peers");
  window.agent.answer("updateConfig", false, "disk full");
  ASSERT_TRUE(ui.click("##tb_theme", window.draw(ui)));
  EXPECT_EQ(window.agent.count("updateConfig"), 1);
  EXPECT_EQ(window.state.toastText, "Could not save: disk full");
  EXPECT_TRUE(window.state.toastError);
  EXPECT_TRUE(window.state.dark);
  EXPECT_TRUE(window.state.configEdit.dark_mode);
}

TEST(RootFrame, ToastWidthAndExpiry) {
  const struct {
    float text;
    float window;
    float width;
  } cases[] = {
      {10, 1240, 200}, {144, 1240, 200}, {145, 1240, 201}, {300, 1240, 356},
      {404, 1240, 460}, {900, 1240, 460}, {900, 400, 360},  {10, 200, 160},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(toastWidth(c.text, c.window), c.width) << c.text << " " << c.window;

  UiHarness ui;
  Window window("no_peers");
  window.state.showToast(ui.now(), "Monitor DDC/CI switching enabled", false);
  const double until = window.state.toastUntil;
  ui.frame(window.draw(ui));
  const RecordedItem* shown = ui.recorded().text("Monitor DDC/CI switching enabled");
  ASSERT_NE(shown, nullptr);
  EXPECT_LT(shown->max.x, 1240.0f - 24.0f);
  EXPECT_LT(shown->max.y, 800.0f - 22.0f);
  while (ui.now() < until) ui.frame(window.draw(ui));
  ui.frame(window.draw(ui));
  EXPECT_EQ(ui.recorded().text("Monitor DDC/CI switching enabled"), nullptr);
  EXPECT_EQ(window.state.toastText, "Monitor DDC/CI switching enabled");  // expired, not cleared
}

// The scrolling content area of the root frame (a child window).
ImGuiWindow* contentWindow() {
  for (ImGuiWindow* window : GImGui->Windows) {
    const std::string name = window->Name;
    const std::size_t at = name.find("/##content_scroll");
    if (at != std::string::npos && name.find('/', at + 1) == std::string::npos) return window;
  }
  return nullptr;
}

TEST(RootFrame, EachPageOpensAtItsTop) {
  // From the sidebar, and from a tab of the page itself.
  const struct {
    int from;
    const char* click;
    int to;
    const char* eyebrow;
    float scroll;  // the tab bar stays in view
  } cases[] = {
      {PageHome, "##nav_disp", PageDisplays, "WORKSPACE / DISPLAYS", 150},
      {PageDisplays, "##nav_comp", PageComputers, "WORKSPACE / COMPUTERS", 150},
      {PageSettingsGeneral, "##nav_home", PageHome, "YOUR WORKSPACE", 150},
      {PageUtilitiesScenes, "util_tabs/1/##tab", PageUtilitiesAudio, "WORKSPACE / UTILITIES", 60},
      {PageSettingsLogs, "set_tabs/0/##tab", PageSettingsGeneral, "WORKSPACE / SETTINGS", 60},
  };
  for (const auto& c : cases) {
    UiHarness ui(ImVec2(1240, 700));
    Window window("monitors_mixed");
    window.state.page = c.from;
    const auto draw = window.draw(ui);
    ui.frame(draw);
    ui.frame(draw);  // the content's height is known from the frame before
    ImGuiWindow* content = contentWindow();
    ASSERT_NE(content, nullptr);
    ASSERT_GT(content->ScrollMax.y, c.scroll) << c.from << ": the page is taller than the window";
    ImGui::SetScrollY(content, c.scroll);
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_EQ(content->Scroll.y, c.scroll) << c.from;
    ASSERT_TRUE(ui.click(c.click, draw)) << c.click;
    ASSERT_EQ(window.state.page, c.to) << c.click;
    ui.frame(draw);
    EXPECT_EQ(content->Scroll.y, 0.0f) << c.click;
    // The page's header is in view at the top of the content area.
    const RecordedItem* eyebrow = ui.recorded().text(c.eyebrow);
    ASSERT_NE(eyebrow, nullptr) << c.click;
    EXPECT_FLOAT_EQ(eyebrow->min.y, 70.0f + 1.0f + 22.0f) << c.click;
  }
  // A page not left keeps its place.
  UiHarness ui(ImVec2(1240, 700));
  Window window("monitors_mixed");
  const auto draw = window.draw(ui);
  ui.frame(draw);
  ui.frame(draw);
  ImGui::SetScrollY(contentWindow(), 120.0f);
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  EXPECT_EQ(contentWindow()->Scroll.y, 120.0f);
}

// A start that had to drop a damaged store tells the user in the first frame
// drawn, long enough to read the paths, and the bell tells it again.
TEST(RootFrame, StartNoticesShowInTheFirstFrameAndFromTheBell) {
  const std::string notice =
      "peers.json is corrupt (/home/ada/.local/share/Zorvane/peers.json): Zorvane started with no paired "
      "computers. The damaged file was kept as /home/ada/.local/share/Zorvane/peers.json.corrupt.";
  UiHarness ui;
  Window window("no_peers");
  window.agent.state.startNotices = {notice};
  ui.frame(window.draw(ui));
  EXPECT_EQ(window.state.toastText, notice);
  EXPECT_TRUE(window.state.toastError);
  const RecordedItem* shown = ui.recorded().text(notice);
  ASSERT_NE(shown, nullptr);
  // Wrapped inside the toast, which stays inside the window.
  EXPECT_LE(width(*shown), 460.0f);
  EXPECT_LT(shown->max.x, 1240.0f - 24.0f);
  EXPECT_GT(shown->min.y, 0.0f);

  // Still there after an ordinary toast would have gone.
  const double start = ui.now();
  while (ui.now() < start + kToastSeconds + 1.0) ui.frame(window.draw(ui));
  EXPECT_NE(ui.recorded().text(notice), nullptr);
  // Shown once: when it has gone, it does not come back by itself.
  while (ui.now() < start + kStartNoticeSeconds + 1.0) ui.frame(window.draw(ui));
  EXPECT_EQ(ui.recorded().text(notice), nullptr);

  ASSERT_TRUE(ui.click("##tb_bell", window.draw(ui)));
  EXPECT_EQ(window.state.toastText, notice);
  EXPECT_TRUE(window.state.toastError);

  // Without notices the first frame shows nothing.
  UiHarness quiet;
  Window plain("no_peers");
  quiet.frame(plain.draw(quiet));
  EXPECT_EQ(plain.state.toastText, "");
}

bool overlaps(ImVec2 aMin, ImVec2 aMax, ImVec2 bMin, ImVec2 bMax) {
  return aMin.x < bMax.x && bMin.x < aMax.x && aMin.y < bMax.y && bMin.y < aMax.y;
}

// While a toast shows, no control lies under it, wherever the page is
// scrolled: the content area ends above it.
TEST(RootFrame, AToastCoversNoControl) {
  const struct {
    const char* fixture;
    int page;
    ImVec2 size;
    const char* toast;
  } cases[] = {
      {"no_peers", PageComputers, ImVec2(1240, 800), "Connecting to 192.168.1.20"},
      {"no_peers", PageComputers, ImVec2(920, 620), "Connecting to 192.168.1.20"},
      {"monitors_mixed", PageHome, ImVec2(1240, 800), "Control switched to Studio-Mac"},
      {"monitors_mixed", PageDisplays, ImVec2(920, 620), "Scanning connected displays..."},
      {"online_controlling", PageInput, ImVec2(1024, 700), "Could not save: the settings file cannot be written"},
      {"online_controlling", PageSettingsGeneral, ImVec2(920, 620),
       "peers.json is corrupt (/home/ada/.local/share/Zorvane/peers.json): Zorvane started with no paired "
       "computers. The damaged file was kept as /home/ada/.local/share/Zorvane/peers.json.corrupt."},
  };
  for (const auto& c : cases) {
    UiHarness ui(c.size);
    Window window(c.fixture);
    window.state.page = c.page;
    const auto draw = window.draw(ui);
    ui.frame(draw);
    ui.frame(draw);
    ImGuiWindow* content = contentWindow();
    ASSERT_NE(content, nullptr);
    int checked = 0;
    for (float scroll = 0;; scroll += 40) {
      window.state.showToast(ui.now(), c.toast, false);
      ImGui::SetScrollY(content, scroll);
      ui.frame(draw);
      ui.frame(draw);
      const ImGuiWindow* toast = ImGui::FindWindowByName("##toast");
      ASSERT_NE(toast, nullptr);
      const ImVec2 toastMin = toast->Pos;
      const ImVec2 toastMax(toast->Pos.x + toast->Size.x, toast->Pos.y + toast->Size.y);
      // The whole text is inside the toast.
      const RecordedItem* text = ui.recorded().text(c.toast);
      ASSERT_NE(text, nullptr) << c.fixture;
      EXPECT_LE(text->max.x, toastMax.x) << c.toast;
      EXPECT_LE(text->max.y, toastMax.y) << c.toast;
      const std::string contentName = content->Name;
      for (const RecordedItem& item : ui.recorded().items()) {
        if (item.kind != RecordKind::HitArea) continue;
        ImVec2 min = item.min;
        ImVec2 max = item.max;
        // A control of the page shows only inside the content area.
        if (item.path.rfind(contentName, 0) == 0) {
          min = ImVec2(std::max(min.x, content->InnerClipRect.Min.x), std::max(min.y, content->InnerClipRect.Min.y));
          max = ImVec2(std::min(max.x, content->InnerClipRect.Max.x), std::min(max.y, content->InnerClipRect.Max.y));
          if (min.x >= max.x || min.y >= max.y) continue;
        }
        ++checked;
        EXPECT_FALSE(overlaps(min, max, toastMin, toastMax))
            << c.fixture << " page " << c.page << " at " << c.size.x << "x" << c.size.y << " scrolled " << scroll
            << ": the toast covers " << item.path;
      }
      if (scroll >= content->ScrollMax.y) break;
    }
    EXPECT_GT(checked, 10) << c.fixture;
  }
}

// Every page value, and every modal over a page, at the first size and at the
// smallest the window allows, in both themes: drawn without a Dear ImGui
// assertion or an unbalanced scope (the harness fails the test on either).
TEST(RootFrame, EveryStateDrawsAtBothSizes) {
  const char* fixtures[] = {"no_peers", "paired_offline", "online_controlling", "pairing_pending",
                            "monitors_mixed"};
  for (ImVec2 size : {ImVec2(1240, 800), ImVec2(920, 620)}) {
    for (bool dark : {true, false}) {
      UiHarness ui(size, dark);
      for (const char* fixture : fixtures) {
        Window window(fixture);
        window.state.dark = dark;
        window.state.showToast(ui.now(), "A toast over everything", true);
        // Each page alone, then each modal (and a value no modal has) over
        // a page.
        for (int step = 0; step <= 11 + 4; ++step) {
          window.state.page = step <= 11 ? step : PageDisplays;
          window.state.modal = step <= 11 ? ModalNone : step - 11;
          ui.frame(window.draw(ui));
          ASSERT_FALSE(::testing::Test::HasFailure()) << fixture << " page " << window.state.page << " modal "
                                                      << window.state.modal << " at " << size.x << "x" << size.y;
        }
        EXPECT_TRUE(window.agent.actions().empty()) << fixture;
      }
    }
  }
}

// A Forget the disk did not take: the window first says what the user
// asked for, then, from the frame after the agent told it, why that was not
// saved, long enough to read the path; each notice once, and a later one
// (the removal saved after all) in its place.
TEST(RootFrame, TheAgentsNoticesShowOnceEachFromTheFrameAfterTheyAreTold) {
  const std::string peer = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
  UiHarness ui;
  Window window("paired_offline");
  window.state.page = PageComputers;
  const auto draw = window.draw(ui);
  ui.frame(draw);
  ASSERT_TRUE(ui.click("comp_peer_" + peer + "/" + peer + "/Forget", draw));
  EXPECT_EQ(window.state.toastText, "Unpaired Studio-Mac");
  EXPECT_FALSE(window.state.toastError);

  const std::string failed =
      "Forgetting Studio-Mac could not be saved: could not write /home/ada/.local/share/Zorvane/peers.json: No space "
      "left on device. Studio-Mac stays refused while Zorvane runs, and the removal is saved as soon as peers.json "
      "can be written; until then, a restart would trust Studio-Mac again.";
  window.agent.state.notices = {core::AgentNotice{1, failed, true}};
  ui.frame(draw);
  EXPECT_EQ(window.state.toastText, failed);
  EXPECT_TRUE(window.state.toastError);
  EXPECT_TRUE(hasText(ui, failed));
  const double shownAt = ui.now();
  while (ui.now() < shownAt + kToastSeconds + 1.0) ui.frame(draw);
  EXPECT_TRUE(hasText(ui, failed)) << "stays as long as the start's notices";
  while (ui.now() < shownAt + kStartNoticeSeconds + 1.0) ui.frame(draw);
  EXPECT_FALSE(hasText(ui, failed)) << "shown once";

  const std::string saved = "The removal of Studio-Mac is saved now: Studio-Mac stays refused after a restart too.";
  window.agent.state.notices.push_back(core::AgentNotice{2, saved, false});
  ui.frame(draw);
  EXPECT_EQ(window.state.toastText, saved);
  EXPECT_FALSE(window.state.toastError);

  // Notices told before the first frame (a hidden start) follow the start's own.
  UiHarness fresh;
  Window later("no_peers");
  later.agent.state.startNotices = {"peers.json is corrupt (/p): Zorvane started with no paired computers."};
  later.agent.state.notices = {core::AgentNotice{1, failed, true}, core::AgentNotice{2, saved, false}};
  fresh.frame(later.draw(fresh));
  EXPECT_EQ(later.state.toastText, later.agent.state.startNotices[0] + "\n" + failed + "\n" + saved);
  EXPECT_TRUE(later.state.toastError);
}

}  // namespace
}  // namespace zorvane::ui
