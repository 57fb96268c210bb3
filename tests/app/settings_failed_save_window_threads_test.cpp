// The window's settings on a data folder that fills up or turns read-only:
// each control the user changes shows the stored value again once its save
// failed, also after the page is left and opened again, and a later save of
// another setting, once the disk takes it, stores nothing the user saw fail.
// The agent runs for real over its data folder; the pages are drawn headless
// from its snapshots and clicked as a user would.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/src/ui/pages/input_page.h"
#include "app/src/ui/pages/settings_page.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/recorder.h"
#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/storage/small_disk.h"
#include "tests/support/ui/ui_harness.h"
#include "zorvane/core/file_io.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;
using ui::RecordKind;

struct Fault {
  const char* name;
  const char* reason;
  std::function<bool(test::SmallDisk&)> apply;
  std::function<void(test::SmallDisk&)> clear;
};

// Whether the switch whose id path ends with id is drawn on, or off; empty
// when it is not drawn.
std::string switchShows(const test::UiHarness& ui, const std::string& id) {
  const ui::RecordedItem* track = ui.recorded().first(RecordKind::FillRect, id + "/t/##sw", "track");
  if (track == nullptr) return {};
  const ImVec4& c = track->color;
  const ImVec4& on = ui::palette().accent;
  return c.x == on.x && c.y == on.y && c.z == on.z && c.w == on.w ? "on" : "off";
}

// The window drawn as the program draws it: the open page from the agent's
// snapshot of the frame.
struct Window {
  explicit Window(AgentCore& a) : agent(a) {}

  AgentCore& agent;
  test::UiHarness ui{ImVec2(1032, 4000)};
  ui::UiState state;

  std::function<void()> draw() {
    return [this] {
      const AgentSnapshot snapshot = agent.snapshot();
      if (state.page == ui::PageInput) {
        ui::drawInputPage(agent, snapshot, state, ui.now());
      } else {
        ui::drawSettingsPage(agent, snapshot, state, ui.now());
      }
    };
  }
  void frame() { ui.frame(draw()); }
  bool click(const std::string& id) { return ui.click(id, draw()); }
  // Clicks where nothing is, which ends the editing of a field.
  void clickNowhere() {
    ui.mouseMove(ImVec2(3, 3));
    frame();
    ui.mouseDown();
    frame();
    ui.mouseUp();
    frame();
  }
  // Leaves the page for another and comes back.
  void reopen() {
    const int page = state.page;
    state.page = page == ui::PageInput ? ui::PageSettingsGeneral : ui::PageInput;
    frame();
    state.page = page;
    frame();
  }
};

// What the user changes, and how the window shows it.
struct Change {
  const char* name;
  int page;
  std::function<bool(Window&)> make;
  // What the window shows of it, read from the frame last drawn.
  std::function<std::string(Window&)> shown;
  std::function<std::string(const Config&)> stored;
};

std::string onOff(bool on) { return on ? "on" : "off"; }

std::vector<Change> changes() {
  const auto toggle = [](const char* id) { return [id](Window& w) { return w.click(std::string(id) + "/t/##sw"); }; };
  const auto showsSwitch = [](const char* id) { return [id](Window& w) { return switchShows(w.ui, id); }; };
  return {
      {"Find computers automatically", ui::PageSettingsGeneral, toggle("udp_disc"), showsSwitch("udp_disc"),
       [](const Config& c) { return onOff(c.udp_beacon); }},
      {"Allow DDC/CI monitor switching", ui::PageSettingsGeneral, toggle("ddc_wr"), showsSwitch("ddc_wr"),
       [](const Config& c) { return onOff(c.allow_monitor_writes); }},
      {"Enable automatic handoff", ui::PageInput, toggle("src"), showsSwitch("src"),
       [](const Config& c) { return onOff(c.input_source); }},
      {"theme", ui::PageSettingsGeneral, [](Window& w) { return w.click("Switch to light theme"); },
       [](Window& w) { return std::string(w.ui.hit("Switch to light theme") != nullptr ? "dark" : "light"); },
       [](const Config& c) { return std::string(c.dark_mode ? "dark" : "light"); }},
      {"Computer display name", ui::PageSettingsGeneral,
       [](Window& w) {
         if (!w.click("##pref_name")) return false;
         w.ui.typeText(" Desk");
         w.frame();
         w.clickNowhere();
         return true;
       },
       [](Window& w) {
         const ui::RecordedItem* field = w.ui.recorded().first(RecordKind::HitArea, "##pref_name");
         return field != nullptr ? field->text : std::string("(not drawn)");
       },
       [](const Config& c) { return c.display_name; }},
  };
}

TEST(SettingsFailedSaveWindowThreads, AChangeTheDiskDoesNotTakeShowsWhatIsStoredAndNoLaterSaveStoresIt) {
  const std::vector<Fault> faults = {
      {"full disk", "No space left on device", [](test::SmallDisk& d) { return d.fill(); },
       [](test::SmallDisk& d) { d.free(); }},
      {"read-only disk", "Read-only file system", [](test::SmallDisk& d) { return d.setReadOnly(true); },
       [](test::SmallDisk& d) { (void)d.setReadOnly(false); }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    test::SmallDisk disk;
    if (!disk.ready()) GTEST_SKIP() << disk.why();
    test::FakeBundle bundle = test::makeFakeBundle();
    AgentCore agent(test::testAgentOptions(disk.path()), std::move(bundle.platform));
    std::string error;
    ASSERT_TRUE(agent.start(&error)) << error;
    // Monitor writes allowed, so that the click on its switch is a save
    // (turning it on goes through the consent dialog first).
    Config stored = agent.snapshot().config;
    stored.allow_monitor_writes = true;
    ASSERT_TRUE(agent.updateConfig(stored, error)) << error;
    const fs::path configFile = disk.path() / "config.json";

    Window window(agent);
    window.state.dark = stored.dark_mode;
    ASSERT_TRUE(fault.apply(disk)) << disk.why();
    for (const Change& change : changes()) {
      SCOPED_TRACE(change.name);
      window.state.page = change.page;
      window.frame();
      const std::string before = change.shown(window);
      ASSERT_EQ(before, change.stored(stored));
      ASSERT_TRUE(change.make(window));
      EXPECT_EQ(window.state.toastText,
                "Could not save: could not write " + pathToUtf8(configFile) + ": " + fault.reason);
      EXPECT_TRUE(window.state.toastError);
      window.frame();
      EXPECT_EQ(change.shown(window), before) << "the window shows what is stored";
      window.reopen();
      EXPECT_EQ(change.shown(window), before) << "also once the page was left and opened again";
      EXPECT_EQ(change.stored(agent.snapshot().config), before);
    }
    EXPECT_EQ(agent.snapshot().config, stored);

    // Space again: another setting is saved, and with it nothing that failed.
    fault.clear(disk);
    window.state.page = ui::PageSettingsGeneral;
    window.frame();
    ASSERT_TRUE(window.click("tray_cl/t/##sw"));
    Config expected = stored;
    expected.close_to_tray = !stored.close_to_tray;
    EXPECT_EQ(agent.snapshot().config, expected);
    const Result<Config> onDisk = loadConfig(configFile);
    ASSERT_TRUE(onDisk) << onDisk.error();
    EXPECT_EQ(*onDisk, expected);
    for (const Change& change : changes()) {
      EXPECT_EQ(change.stored(*onDisk), change.stored(stored)) << change.name << " is stored as it was";
    }
    agent.stop();
  }
}

}  // namespace
}  // namespace zorvane::core
