// The Settings page drawn headless against a scripted agent.

#include "app/src/ui/pages/settings_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/src/ui/https/https.h"
#include "app/src/ui/pages/settings/settings_cards.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/updates/update_manager.h"
#include "core/src/agent/monitor_switching.h"
#include "imgui_internal.h"
#include "tests/support/process/thread_waits.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/ui_harness.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/logger.h"

namespace zorvane::ui {
namespace {

using test::FakeAgent;
using test::UiHarness;
using namespace std::chrono_literals;

// Compares all four channels exactly, with no tolerance, so a colour passes only if it is the very
// palette value the code under test picked.
bool sameColor(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Builds a paired peer with a fixed address and platform; each test then overrides only the fields
// its case is about.
core::PeerStatus peer(const std::string& id, const std::string& name, core::PeerState state) {
  core::PeerStatus p;
  p.peerId = id;
  p.name = name;
  p.address = "192.168.1.20:47803";
  p.platform = "macos";
  p.paired = true;
  p.state = state;
  return p;
}

// The three peer ids are used both as card ids (after "dg_peer_") and as substrings searched for
// in recorded item paths.
const std::string kPeer1 = "11111111111111111111111111111111";
const std::string kPeer2 = "22222222222222222222222222222222";
const std::string kPeer3 = "33333333333333333333333333333333";

// Display sizes whose test window has this content width (the harness
// window's padding is 16 a side), tall enough that no scroll bar narrows it.
ImVec2 displayFor(float contentWidth) { return ImVec2(contentWidth + 32.0f, 4000.0f); }

// Each test gets a fresh scripted agent and UI state; the page starts on the General tab unless a
// test sets another.
class SettingsPage : public ::testing::Test {
 protected:
  // These values come back in assertions: the port shows as "TCP 47803", the backends fill the
  // diagnostics rows, and the stored display name "Zorvane" is the text the name field starts
  // from, so typing " Desk" yields "Zorvane Desk".
  SettingsPage() {
    agent.state.selfPeerId = "abcdef0123456789abcdef0123456789";
    agent.state.displayName = "Studio.local";
    agent.state.platformName = "windows";
    agent.state.dataDir = "/home/user/.local/share/Zorvane";
    agent.state.port = 47803;
    agent.state.captureBackend = "sim-capture";
    agent.state.injectorBackend = "sim-inject";
    agent.state.clipboardBackend = "none";
    agent.state.monitorBackend = "sim-ddc";
    agent.state.config.display_name = "Zorvane";
    state.page = PageSettingsGeneral;
  }

  // The closure takes a new snapshot of the agent on every frame, so changes made to agent.state
  // between frames are drawn; it holds the harness by reference, so the harness must outlive it.
  std::function<void()> page(UiHarness& ui) {
    return [this, &ui] { drawSettingsPage(agent, agent.snapshot(), state, ui.now()); };
  }

  // Clicks somewhere with nothing on it, which ends the editing of a field.
  static void clickNowhere(UiHarness& ui, const std::function<void()>& draw) {
    // Press and release fall on separate frames after the move, so the widget being edited sees a
    // click elsewhere and loses focus.
    ui.mouseMove(ImVec2(3, 3));
    ui.frame(draw);
    ui.mouseDown();
    ui.frame(draw);
    ui.mouseUp();
    ui.frame(draw);
  }

  // The scripted agent records every call (count, last, configs) and answers as told by answer().
  FakeAgent agent;
  // Carries the page, edit buffers, toast and modal across frames; tests read it to see what a
  // click did.
  UiState state;
};

// Returns the first filled rectangle tagged "card" whose path matches the id, or null when that
// card was not drawn.
const RecordedItem* card(const UiHarness& ui, const std::string& id) {
  return ui.recorded().first(RecordKind::FillRect, id, "card");
}

// With the 14 pixel gap between columns, each card in two columns is (width - 14) / 2 wide: (720 -
// 14) / 2 = 353 and (1000 - 14) / 2 = 493; at 719 one card fills the whole width.
TEST_F(SettingsPage, CardsStandInOneColumnBelow720PixelsAndInTwoFrom720) {
  struct Case {
    float width;
    bool twoColumns;
    float cardWidth;
  };
  for (const Case& c : {Case{719, false, 719}, Case{720, true, 353}, Case{1000, true, 493}}) {
    SCOPED_TRACE(c.width);
    UiHarness ui(displayFor(c.width));
    // Two frames are drawn before measuring, so anything sized on the first frame has settled.
    ui.frame(page(ui));
    ui.frame(page(ui));
    // The cards are expected to pair off in this order: (0,1), (2,3) and (4,5).
    const char* order[] = {"set_appearance", "set_workstation", "set_health", "set_general", "set_updates",
                           "set_about"};
    for (int i = 0; i < 6; ++i) {
      const RecordedItem* item = card(ui, order[i]);
      ASSERT_NE(item, nullptr) << order[i];
      EXPECT_FLOAT_EQ(item->max.x - item->min.x, c.cardWidth) << order[i];
      // Each odd index is the second card of a pair and is checked against its partner: beside it
      // in two columns, below it in one.
      if (i % 2 == 1) {
        const RecordedItem* before = card(ui, order[i - 1]);
        if (c.twoColumns) {
          EXPECT_FLOAT_EQ(item->min.y, before->min.y) << order[i] << " shares the row";
          // The second card starts one gap right of the first, so 353 + 14 + 353 fills the 720
          // pixels exactly.
          EXPECT_FLOAT_EQ(item->min.x, before->max.x + 14) << order[i];
        } else {
          EXPECT_FLOAT_EQ(item->min.x, before->min.x) << order[i];
          EXPECT_GT(item->min.y, before->max.y) << order[i] << " stands below";
        }
      }
    }
  }
}

// The offline peer Air still gets a card, so three peer cards follow the system card.
TEST_F(SettingsPage, DiagnosticsPairTheSystemCardWithTheFirstPeer) {
  agent.state.peers = {peer(kPeer1, "Mac", core::PeerState::Online), peer(kPeer2, "Air", core::PeerState::Offline),
                       peer(kPeer3, "Pc", core::PeerState::Online)};
  state.page = PageSettingsDiagnostics;
  for (bool two : {true, false}) {
    SCOPED_TRACE(two ? "two columns" : "one column");
    UiHarness ui(displayFor(two ? 1000 : 600));
    ui.frame(page(ui));
    const RecordedItem* sys = card(ui, "dg_sys");
    const RecordedItem* p1 = card(ui, "dg_peer_" + kPeer1);
    const RecordedItem* p2 = card(ui, "dg_peer_" + kPeer2);
    const RecordedItem* p3 = card(ui, "dg_peer_" + kPeer3);
    ASSERT_TRUE(sys && p1 && p2 && p3);
    if (two) {
      // In two columns the first peer sits beside the system card, and the later peers fill rows
      // of two below.
      EXPECT_FLOAT_EQ(p1->min.y, sys->min.y);
      EXPECT_GT(p1->min.x, sys->max.x);
      // The next row starts below the taller of the two cards above it.
      EXPECT_GT(p2->min.y, std::max(sys->max.y, p1->max.y));
      EXPECT_FLOAT_EQ(p2->min.x, sys->min.x);
      EXPECT_FLOAT_EQ(p3->min.y, p2->min.y);
      EXPECT_FLOAT_EQ(p3->min.x, p1->min.x);
    } else {
      for (const RecordedItem* c : {p1, p2, p3}) EXPECT_FLOAT_EQ(c->min.x, sys->min.x);
      EXPECT_GT(p1->min.y, sys->max.y);
      EXPECT_GT(p2->min.y, p1->max.y);
      EXPECT_GT(p3->min.y, p2->max.y);
    }
  }
  // With no peers the page still draws the system card and nothing else.
  agent.state.peers.clear();
  UiHarness ui(displayFor(1000));
  ui.frame(page(ui));
  EXPECT_NE(card(ui, "dg_sys"), nullptr);
  // An empty id matches every path, so this counts all cards drawn on the page.
  EXPECT_EQ(ui.recorded().find(RecordKind::FillRect, "", "card").size(), 1u) << "only the system card";
}

TEST_F(SettingsPage, DiagnosticsRowsSayWhatIsUnknown) {
  // quiet has no activity, no latency (-1) and no address; busy has a name of "", 7 ms latency and
  // activity 1.5 s ago; future has activity ten minutes ahead of the clock.
  core::PeerStatus quiet = peer(kPeer1, "Mac.local", core::PeerState::Online);
  quiet.lastActivity = 0;
  quiet.rttMs = -1;
  quiet.address = "";
  core::PeerStatus busy = peer(kPeer2, "", core::PeerState::Online);
  busy.lastActivity = core::unixTimeMs() - 1500;
  busy.rttMs = 7;
  core::PeerStatus future = peer(kPeer3, "Later", core::PeerState::Online);
  future.lastActivity = core::unixTimeMs() + 600000;
  agent.state.peers = {quiet, busy, future};
  // Only kPeer2 gets remote state: input ready and two monitors, which the row writes as "Yes · 2
  // monitors".
  core::RemotePeerState remote;
  remote.inputReady = true;
  remote.monitors["m1"] = {};
  remote.monitors["m2"] = {};
  agent.state.remotePeers[kPeer2] = remote;
  agent.state.router.epoch = 42;
  state.page = PageSettingsDiagnostics;
  UiHarness ui(displayFor(1000));
  ui.frame(page(ui));

  // Looks for a value text equal to the given one whose item path contains the card id, so each
  // assertion is tied to one card.
  auto valueIn = [&](const std::string& cardId, const std::string& text) {
    for (const RecordedItem* item : ui.recorded().find(RecordKind::Text, "", "value")) {
      if (item->text == text && item->path.find(cardId) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(valueIn("dg_peer_" + kPeer1, "-")) << "no address, no latency";
  EXPECT_TRUE(valueIn("dg_peer_" + kPeer1, "never"));
  EXPECT_TRUE(valueIn("dg_peer_" + kPeer3, "never")) << "activity in the future";
  EXPECT_TRUE(valueIn("dg_peer_" + kPeer2, "7 ms"));
  EXPECT_TRUE(valueIn("dg_peer_" + kPeer2, "Yes \u00b7 2 monitors"));
  // The Ready label is expected only in kPeer2's card, the one peer with remote state.
  for (const RecordedItem* item : ui.recorded().find(RecordKind::Text, "", "label")) {
    if (item->text == "Ready") {
      EXPECT_NE(item->path.find(kPeer2), std::string::npos) << "Ready only with remote state";
    }
  }
  // As this test expects, "Studio.local" is shown without its ".local" suffix, and the platform
  // "windows" is capitalised.
  EXPECT_TRUE(valueIn("dg_sys", "Studio (Windows)"));
  // UDP reads "on" because the beacon is on in the stored config; the toggle test shows one click
  // turns it off.
  EXPECT_TRUE(valueIn("dg_sys", "TCP 47803 \u00b7 UDP on"));
  EXPECT_TRUE(valueIn("dg_sys", "sim-capture / sim-inject"));
  // The monitor backend is marked read-only while monitor writes are off in the config.
  EXPECT_TRUE(valueIn("dg_sys", "sim-ddc (read-only)"));
  EXPECT_TRUE(valueIn("dg_sys", "local (epoch 42)"));
  EXPECT_NE(ui.recorded().text("Data folder: /home/user/.local/share/Zorvane"), nullptr);

  // lastFrameText(then, now): 0 means no activity, and a time after now (6000 against 5000) also
  // reads "never"; 3500 against 5000 gives 5000 - 3500 = 1500 ms ago.
  EXPECT_EQ(lastFrameText(0, 5000), "never");
  EXPECT_EQ(lastFrameText(6000, 5000), "never");
  EXPECT_EQ(lastFrameText(3500, 5000), "1500 ms ago");
}

// The count takes this computer plus each paired peer, online or not: 1 + Mac = 2, while the
// unpaired Stranger is left out. The monitor count reads 1 although the agent reports no monitors.
TEST_F(SettingsPage, WorkstationCountsThisComputerAndAtLeastOneMonitor) {
  core::PeerStatus stranger = peer(kPeer2, "Stranger", core::PeerState::Online);
  stranger.paired = false;
  agent.state.peers = {peer(kPeer1, "Mac", core::PeerState::Offline), stranger};
  UiHarness ui(displayFor(1000));
  ui.frame(page(ui));
  const auto values = ui.recorded().find(RecordKind::Text, "set_workstation", "value");
  std::vector<std::string> texts;
  for (const RecordedItem* item : ui.recorded().find(RecordKind::Text, "", "value")) {
    if (item->path.find("set_workstation") != std::string::npos) texts.push_back(item->text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"2", "1"}));
  (void)values;
}

// Each line is the time, the component and the message joined by two spaces. The filter is trimmed
// and matched case-sensitively against that whole text, so "warn" hits a message and a component,
// "Warn" hits only "Warning", "WARN" hits nothing, and a formatted time selects its own entry.
TEST_F(SettingsPage, LogLinesFilterByExactBytesAndTakeTheirLevelsColour) {
  const Palette& p = palette();
  const std::vector<core::LogEntry> entries = {
      {1000, core::LogLevel::Warn, "agent", "a warn here"},
      {2000, core::LogLevel::Error, "warn", "component named so"},
      {3000, core::LogLevel::Info, "agent", "Warning in capitals"},
      {4000, core::LogLevel::Debug, "net", "nothing"},
  };
  struct Case {
    std::string filter;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"", {"a warn here", "component named so", "Warning in capitals", "nothing"}},
      {"warn", {"a warn here", "component named so"}},
      {"Warn", {"Warning in capitals"}},
      {"WARN", {}},
      {"  net  ", {"nothing"}},
      {formatLogTime(3000), {"Warning in capitals"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::string> messages;
    for (const LogLine& line : logLines(entries, c.filter)) {
      // The message is whatever follows the last double space, which works because no message here
      // contains two spaces in a row.
      messages.push_back(line.text.substr(line.text.rfind("  ") + 2));
    }
    EXPECT_EQ(messages, c.messages);
  }
  const auto all = logLines(entries, "");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].text, formatLogTime(1000) + "  agent  a warn here");
  // Warn lines take the warning colour and Error lines the danger colour; Info and Debug are both
  // muted.
  EXPECT_TRUE(sameColor(all[0].color, p.warning));
  EXPECT_TRUE(sameColor(all[1].color, p.danger));
  EXPECT_TRUE(sameColor(all[2].color, p.textMuted));
  EXPECT_TRUE(sameColor(all[3].color, p.textMuted));
  // The time prefix is exactly 8 characters; the log view test relies on this when it cuts it off
  // with substr(8).
  EXPECT_EQ(formatLogTime(3000).size(), 8u);
}

// Dear ImGui names a child window after its parent plus its own id, so the log's scrolling child
// is found by a substring of the name; the result is null when the log page has not been drawn.
ImGuiWindow* logWindow() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::strstr(window->Name, "##log_scroll") != nullptr) return window;
  }
  return nullptr;
}

TEST_F(SettingsPage, TheLogViewShowsFilteredEntriesAndFollowsTheNewest) {
  // The marker carries the current time, so that lines other tests wrote into the shared logger
  // never match the filter.
  const std::string marker = "zv-settings-log-" + std::to_string(core::unixTimeMs());
  core::log(core::LogLevel::Error, "settings-test", marker + " failed");
  for (int i = 0; i < 60; ++i) core::log(core::LogLevel::Info, "settings-test", marker + " line " + std::to_string(i));
  state.page = PageSettingsLogs;
  // The filter is written straight into the UI's buffer, as if typed, so that only the error line
  // matches.
  std::strncpy(state.logFilter, (marker + " failed").c_str(), sizeof(state.logFilter) - 1);
  UiHarness ui(displayFor(1000));
  ui.frame(page(ui));
  const auto lines = ui.recorded().find(RecordKind::Text, "", "line");
  ASSERT_EQ(lines.size(), 1u);
  // Once the 8-character time is cut off, the rest must be the component and the message joined by
  // two spaces.
  EXPECT_EQ(lines[0]->text.substr(8), "  settings-test  " + marker + " failed");
  EXPECT_TRUE(sameColor(lines[0]->color, palette().danger));

  // Widening the filter to the bare marker matches all 61 lines: the error line plus 60 info
  // lines.
  std::strncpy(state.logFilter, marker.c_str(), sizeof(state.logFilter) - 1);
  ASSERT_TRUE(state.logFollow) << "Follow is on at start";
  // Several frames let the list lay out, overflow and scroll to its end.
  for (int i = 0; i < 3; ++i) ui.frame(page(ui));
  ImGuiWindow* view = logWindow();
  ASSERT_NE(view, nullptr);
  ASSERT_GT(view->ScrollMax.y, 0.0f) << "61 lines overflow the view";
  EXPECT_FLOAT_EQ(view->Scroll.y, view->ScrollMax.y);
  // Scrolled up by the user: Follow brings the view back at once.
  ImGui::SetScrollY(view, 0.0f);
  ui.frame(page(ui));
  ui.frame(page(ui));
  EXPECT_FLOAT_EQ(view->Scroll.y, view->ScrollMax.y);

  // Clicking the Follow switch turns following off in the UI state.
  ASSERT_TRUE(ui.click("as/##sw", page(ui)));
  EXPECT_FALSE(state.logFollow);
  ImGui::SetScrollY(view, 0.0f);
  ui.frame(page(ui));
  ui.frame(page(ui));
  EXPECT_FLOAT_EQ(view->Scroll.y, 0.0f) << "without Follow the view stays where the user put it";
}

// At both a wide and a narrow width, the switch and its label must stand centred on the filter
// field's line, within half a pixel.
TEST_F(SettingsPage, TheFollowSwitchAndItsLabelStandCentredOnTheFiltersLine) {
  state.page = PageSettingsLogs;
  for (const ImVec2 size : {displayFor(1000), displayFor(700)}) {
    UiHarness ui(size);
    ui.frame(page(ui));
    const RecordedItem* field = ui.hit("##lf");
    const RecordedItem* toggle = ui.hit("as/##sw");
    const RecordedItem* label = ui.recorded().text("Follow");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(label, nullptr);
    auto middle = [](const RecordedItem& item) { return (item.min.y + item.max.y) * 0.5f; };
    EXPECT_NEAR(middle(*toggle), middle(*field), 0.5f) << size.x;
    EXPECT_NEAR(middle(*label), middle(*toggle), 0.5f) << size.x;
    EXPECT_GT(label->min.x, toggle->max.x) << "the label follows its switch";
  }
}

// The typed port is clamped to 1024..65535 when the field is left: 80 and -3 become 1024, 70000
// becomes 65535, and 5000 is kept.
TEST_F(SettingsPage, ThePortIsKeptBetween1024And65535) {
  struct Case {
    std::string typed;
    std::uint16_t stored;
  };
  for (const Case& c : {Case{"80", 1024}, Case{"70000", 65535}, Case{"5000", 5000}, Case{"-3", 1024}}) {
    SCOPED_TRACE(c.typed);
    // configs is cleared on each pass, so back() is the save made by this case alone.
    FakeAgent& a = agent;
    a.configs.clear();
    UiHarness ui(displayFor(1000));
    const auto draw = page(ui);
    ASSERT_TRUE(ui.click("##pref_port", draw));
    ui.typeText(c.typed);
    ui.frame(draw);
    clickNowhere(ui, draw);
    ASSERT_FALSE(a.configs.empty());
    EXPECT_EQ(a.configs.back().port, c.stored);
    EXPECT_EQ(state.toastText, "Port saved. Restart Zorvane to apply.");
    EXPECT_FALSE(state.toastError);
  }
}

// The click leaves the cursor after the stored "Zorvane", so the typed text is added at its end.
TEST_F(SettingsPage, TheComputerNameIsSavedWhenTheFieldIsLeft) {
  UiHarness ui(displayFor(1000));
  const auto draw = page(ui);
  ASSERT_TRUE(ui.click("##pref_name", draw));
  ui.typeText(" Desk");
  ui.frame(draw);
  EXPECT_EQ(agent.count("updateConfig"), 0) << "nothing is saved while typing";
  clickNowhere(ui, draw);
  ASSERT_EQ(agent.count("updateConfig"), 1);
  EXPECT_EQ(agent.configs.back().display_name, "Zorvane Desk");
  EXPECT_EQ(state.toastText, "Computer name saved");

  // A failed save keeps its own error toast, and the field shows the
  // stored name again.
  agent.answer("updateConfig", false, "disk full");
  ASSERT_TRUE(ui.click("##pref_name", draw));
  ui.typeText("!");
  ui.frame(draw);
  clickNowhere(ui, draw);
  EXPECT_EQ(agent.count("updateConfig"), 2);
  EXPECT_EQ(state.toastText, "Could not save: disk full");
  EXPECT_TRUE(state.toastError);
  // After the failure the edit copy keeps the name last saved, and the next frame shows it again
  // in the field.
  EXPECT_EQ(state.configEdit.display_name, "Zorvane Desk");
  ui.frame(draw);
  ASSERT_NE(ui.hit("##pref_name"), nullptr);
  EXPECT_EQ(ui.hit("##pref_name")->text, "Zorvane Desk");

  // An emptied field is not saved.
  ASSERT_TRUE(ui.click("##pref_name", draw));
  // Each Backspace is pressed on one frame and released on the next, so each counts as a new
  // press; 20 presses are more than the 13 characters of "Zorvane Desk!".
  for (int i = 0; i < 20; ++i) {
    ImGui::GetIO().KeysDown[ImGuiKey_Backspace] = true;
    ui.frame(draw);
    ImGui::GetIO().KeysDown[ImGuiKey_Backspace] = false;
    ui.frame(draw);
  }
  EXPECT_STREQ(state.displayNameEdit, "");
  clickNowhere(ui, draw);
  // The count stays at 2: leaving an empty field sends no save.
  EXPECT_EQ(agent.count("updateConfig"), 2);
}

// Turning writes on opens the consent dialog without changing or saving the config; turning them
// off saves at once.
TEST_F(SettingsPage, MonitorWritesAreOnlyTurnedOnThroughTheConsentDialog) {
  UiHarness ui(displayFor(1000));
  const auto draw = page(ui);
  ASSERT_TRUE(ui.click("ddc_wr/t/##sw", draw));
  EXPECT_EQ(state.modal, ModalAllowMonitorSwitching);
  EXPECT_FALSE(state.configEdit.allow_monitor_writes);
  EXPECT_EQ(agent.count("updateConfig"), 0);

  // The dialog's consent is stood in for by setting the state directly, so the next click finds
  // writes already on.
  state.modal = ModalNone;
  state.configEdit.allow_monitor_writes = true;
  ASSERT_TRUE(ui.click("ddc_wr/t/##sw", draw));
  EXPECT_EQ(state.modal, ModalNone);
  ASSERT_EQ(agent.count("updateConfig"), 1);
  EXPECT_FALSE(agent.configs.back().allow_monitor_writes);
}

// The agent's refusal while monitor writes are off sends the user here: the
// switch it names in quotes must be one this page shows.
TEST_F(SettingsPage, TheWritesOffRefusalNamesASwitchThisPageShows) {
  // Finds the first quoted span in the refusal text; if there is no opening quote, close is npos
  // as well, and the assertion below fails.
  const std::string refusal = core::kSwitchingDisabled;
  const std::size_t open = refusal.find('"');
  const std::size_t close = open == std::string::npos ? open : refusal.find('"', open + 1);
  ASSERT_NE(close, std::string::npos) << refusal << " names no switch";
  EXPECT_NE(refusal.find(" in Settings"), std::string::npos) << refusal;
  UiHarness ui(displayFor(1000));
  ui.frame(page(ui));
  // The quoted switch name must be drawn as text on the General page, and the switch itself must
  // be clickable.
  EXPECT_NE(ui.recorded().text(refusal.substr(open + 1, close - open - 1)), nullptr) << refusal;
  EXPECT_NE(ui.hit("ddc_wr/t/##sw"), nullptr);
}

TEST_F(SettingsPage, OpenAtLoginIsOfferedOnlyWhereSupported) {
  {
    // Where login items are not supported, no switch is drawn for them, while the other switches
    // still are.
    agent.openAtLoginSupported = false;
    UiHarness ui(displayFor(1000));
    ui.frame(page(ui));
    EXPECT_EQ(ui.hit("autostart/t/##sw"), nullptr);
    EXPECT_NE(ui.hit("ddc_wr/t/##sw"), nullptr);
  }
  agent.openAtLoginSupported = true;
  struct Case {
    bool enabledBefore;
    bool ok;
    std::string toast;
    bool error;
  };
  const std::vector<Case> cases = {
      {false, true, "Will open at login", false},
      {true, true, "Removed from login items", false},
      {false, false, "Autostart failed: not supported on this system", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toast);
    agent.openAtLoginEnabled = c.enabledBefore;
    // The failure reason given here is added to the toast after "Autostart failed: ".
    agent.answer("setOpenAtLogin", c.ok, c.ok ? "" : "not supported on this system");
    UiHarness ui(displayFor(1000));
    ASSERT_TRUE(ui.click("autostart/t/##sw", page(ui)));
    ASSERT_NE(agent.last("setOpenAtLogin"), nullptr);
    // The argument is the new wanted value, the inverse of the state before the click, passed as
    // the text "true" or "false".
    EXPECT_EQ(agent.last("setOpenAtLogin")->args.front(), c.enabledBefore ? "false" : "true");
    EXPECT_EQ(state.toastText, c.toast);
    EXPECT_EQ(state.toastError, c.error);
  }
}

// Each toggle sends the whole edit copy, so the beacon turned off by the first click is still off
// in the second save.
TEST_F(SettingsPage, TogglesAndTheThemeButtonSaveTheWholeEditCopy) {
  UiHarness ui(displayFor(1000));
  const auto draw = page(ui);
  ASSERT_TRUE(ui.click("udp_disc/t/##sw", draw));
  ASSERT_EQ(agent.count("updateConfig"), 1);
  EXPECT_FALSE(agent.configs.back().udp_beacon);
  ASSERT_TRUE(ui.click("tray_cl/t/##sw", draw));
  EXPECT_FALSE(agent.configs.back().close_to_tray);
  EXPECT_FALSE(agent.configs.back().udp_beacon) << "earlier edits travel with the record";
  // The page starts in the dark theme; the button switches the UI to light, saves dark_mode as
  // false, and shows the opposite caption on the next frame.
  ASSERT_TRUE(ui.click("Switch to light theme", draw));
  EXPECT_FALSE(state.dark);
  EXPECT_FALSE(agent.configs.back().dark_mode);
  ui.frame(draw);
  EXPECT_NE(ui.hit("Switch to dark theme"), nullptr);
}

TEST_F(SettingsPage, TabsSelectTheirPages) {
  UiHarness ui(displayFor(1000));
  const auto draw = page(ui);
  // The tabs are numbered in order: 0 General, 1 Diagnostics, 2 Logs.
  ASSERT_TRUE(ui.click("set_tabs/1/##tab", draw));
  EXPECT_EQ(state.page, PageSettingsDiagnostics);
  ASSERT_TRUE(ui.click("set_tabs/2/##tab", draw));
  EXPECT_EQ(state.page, PageSettingsLogs);
  ASSERT_TRUE(ui.click("set_tabs/0/##tab", draw));
  EXPECT_EQ(state.page, PageSettingsGeneral);
}

// The update card over a manager that reaches nothing: its checks fail at
// once, and its opener only records.
class UpdatesCard : public ::testing::Test {
 protected:
  UpdatesCard() {
    // Port 1 on the loopback address has nothing listening, so a check fails on connect.
    env.source.apiHost = "127.0.0.1";
    env.source.apiPort = 1;
    env.source.releasePage = "https://example.invalid/latest";
    env.source.storeProductId = "9TEST";
    // The opener may be called off the test thread, so the list it fills is guarded by the mutex.
    env.open = [this](const std::string& target) {
      std::lock_guard lock(mutex);
      opened.push_back(target);
    };
  }
  // Draws only the updates card, reading the manager's current status on every frame.
  std::function<void()> draw(UiHarness& ui, UpdateManager& manager) {
    return [this, &ui, &manager] { drawUpdatesCard(manager, state, ui.now()); };
  }
  // A check runs on a detached thread, which still ends (curl's and the TLS
  // library's state freed) after it has published its result: the program's
  // end, and the leak check at exit, must not race it.
  void TearDown() override {
    // Waits up to 60 seconds for the thread named "zv-update" to end.
    EXPECT_TRUE(test::waitNoThreadNamed("zv-update", 60s)) << "an update check still runs";
  }
  // Describes where the manager looks for releases and how it opens links.
  UpdateEnvironment env;
  UiState state;
  // Guards opened, which the opener writes and the test reads.
  std::mutex mutex;
  // Every target the manager asked to open, in order.
  std::vector<std::string> opened;
};

TEST_F(UpdatesCard, CaptionsFollowTheState) {
  struct Case {
    const char* name;
    int state;
    bool store;
    std::string assetUrl;
    std::string status;
    // An empty action means the case checks no primary button.
    std::string action;  // the primary button's caption, or empty
    std::string check;   // the check button's caption
  };
  const std::vector<Case> cases = {
      {"ready", ReadyToCheck, false, "", "Ready to check", "", "Check for updates"},
      {"checking", Checking, false, "", "Checking...", "", "Checking..."},
      {"up to date", UpToDate, false, "", "Up to date", "", "Check for updates"},
      {"available with installer", UpdateAvailable, false, "https://h/a-Setup.exe", "v0.0.2 available",
       "Download & Install", "Check for updates"},
      {"available without installer", UpdateAvailable, false, "", "v0.0.2 available", "Open release page",
       "Check for updates"},
      {"downloading", Downloading, false, "https://h/a-Setup.exe", "Downloading update...", "", "Checking..."},
      {"ready to install", ReadyToInstall, false, "https://h/a-Setup.exe", "v0.0.2 available", "Launch installer",
       "Check for updates"},
      {"failed", CheckFailed, false, "", "Check failed", "", "Check for updates"},
      {"store with update", UpdateAvailable, true, "", "v0.0.2 available", "Update in Microsoft Store",
       "Check for updates"},
  };
  // One manager serves every case; setStatus replaces its status before each draw.
  UpdateManager manager(env);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateStatus s;
    s.state = c.state;
    s.storeInstall = c.store;
    s.latestVersion = "0.0.2";
    s.assetUrl = c.assetUrl;
    s.message = "A sentence.";
    s.releaseNotes = "Notes of the release.";
    manager.setStatus(s);
    UiHarness ui(displayFor(700));
    ui.frame(draw(ui, manager));
    bool statusShown = false;
    for (const RecordedItem* item : ui.recorded().find(RecordKind::Text, "", "value")) {
      statusShown |= item->text == c.status;
    }
    EXPECT_TRUE(statusShown) << c.status;
    // The check button reads "Checking..." while checking or downloading, and "Check for updates"
    // otherwise.
    EXPECT_NE(ui.hit(c.check), nullptr);
    // Only an available update, or one ready to install, shows the release notes and draws the
    // message in the accent colour.
    const bool highlight = c.state == UpdateAvailable || c.state == ReadyToInstall;
    if (!c.action.empty()) {
      EXPECT_NE(ui.hit(c.action), nullptr);
    }
    EXPECT_EQ(ui.recorded().text("Notes of the release.") != nullptr, highlight);
    const RecordedItem* message = ui.recorded().text("A sentence.");
    ASSERT_NE(message, nullptr);
    // The message is drawn in danger after a failed check, in accent when highlighted, and muted
    // otherwise.
    const ImVec4 expected = c.state == CheckFailed ? palette().danger : highlight ? palette().accent
                                                                                  : palette().textMuted;
    EXPECT_TRUE(sameColor(message->color, expected));
    // None of these statuses offer "Open in Microsoft Store"; the store install with an update
    // offers "Update in Microsoft Store" instead.
    EXPECT_EQ(ui.hit("Open in Microsoft Store"), nullptr);
  }

  // A store install that is up to date offers both opening the store and a new check.
  UpdateStatus store;
  store.state = UpToDate;
  store.storeInstall = true;
  manager.setStatus(store);
  UiHarness ui(displayFor(700));
  ui.frame(draw(ui, manager));
  EXPECT_NE(ui.hit("Open in Microsoft Store"), nullptr);
  EXPECT_NE(ui.hit("Check for updates"), nullptr);
}

// One harness is reused, and each frame is drawn after the status changes.
TEST_F(UpdatesCard, TheProgressBarNeverShowsLessThanFivePercent) {
  UpdateManager manager(env);
  UiHarness ui(displayFor(700));
  for (float progress : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(progress);
    UpdateStatus s;
    s.state = Downloading;
    s.progress = progress;
    manager.setStatus(s);
    ui.frame(draw(ui, manager));
    const RecordedItem* track = ui.recorded().first(RecordKind::FillRect, "progress", "track");
    const RecordedItem* fill = ui.recorded().first(RecordKind::FillRect, "progress", "fill");
    ASSERT_TRUE(track && fill);
    const float trackWidth = track->max.x - track->min.x;
    // The fill is the track width times max(progress, 0.05): 0 still gives 5 percent of the track,
    // 0.5 gives half, and 1 fills it.
    EXPECT_FLOAT_EQ(fill->max.x - fill->min.x, trackWidth * std::max(progress, 0.05f));
    // The track is 8 pixels tall.
    EXPECT_FLOAT_EQ(track->max.y - track->min.y, 8.0f);
  }
}

TEST_F(UpdatesCard, ButtonsCallTheManager) {
  UpdateManager manager(env);
  UiHarness ui(displayFor(700));
  // The click starts a check on its own thread, so the test polls the status rather than reading
  // it at once.
  ASSERT_TRUE(ui.click("Check for updates", draw(ui, manager)));
  // Nothing listens on the source's port: the check fails at once.
  ASSERT_TRUE(test::waitFor([&] { return manager.status().state == CheckFailed; }, 60s));
  EXPECT_EQ(manager.status().message, "Could not connect to update server");

  // The failed status is reused as the base, with its state turned into an available update that
  // has no installer asset.
  UpdateStatus available = manager.status();
  available.state = UpdateAvailable;
  available.latestVersion = "0.0.2";
  available.releaseUrl = "https://example.invalid/r/0.0.2";
  manager.setStatus(available);
  // With no asset the action opens the release page, and the opener receives the status's release
  // URL rather than the source's release page.
  ASSERT_TRUE(ui.click("Open release page", draw(ui, manager)));
  EXPECT_EQ(state.toastText, "Opening the release page...");
  // The lock is held until the end of the test, so a late call of the opener cannot change the
  // list while it is compared.
  std::lock_guard lock(mutex);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/r/0.0.2"});
}

}  // namespace
}  // namespace zorvane::ui
