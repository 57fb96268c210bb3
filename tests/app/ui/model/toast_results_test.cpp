// A toast about something under way (a monitor switch, a scene) gives way to
// its result once the snapshot shows it, instead of contradicting the card
// for the rest of its time, and a result that comes after the toast's time
// is still told; an earlier result, or a result that comes after another
// toast took its place, changes nothing.
#include "app/src/ui/model/toast_results.h"

#include <gtest/gtest.h>

#include <string>

#include "app/src/ui/root/root_frame.h"
#include "tests/support/ui/root_window.h"

namespace zorvane::ui {
namespace {

using State = core::MonitorSwitchState;

constexpr const char* kPeer = "aaaaaaaa11111111aaaaaaaa11111111";
constexpr const char* kMon = "DEL-A1B2-1234";

core::MonitorSwitchStatus record(State state, std::int64_t started, std::string message = {}) {
  core::MonitorSwitchStatus r;
  r.state = state;
  r.monitorId = kMon;
  r.fromInput = 0x0F;
  r.toInput = 0x11;
  r.startedMs = started;
  r.message = std::move(message);
  return r;
}

// The Displays page with a monitor reached only through the paired Mac
// "Studio", its switch to HDMI 1 asked for (the "Switch input" button shown).
void askRelayedSwitch(test::RootWindow& window) {
  core::PeerStatus peer;
  peer.peerId = kPeer;
  peer.name = "Studio";
  peer.paired = true;
  peer.state = core::PeerState::Online;
  window.agent.state.peers = {peer};
  core::RemotePeerState remote;
  remote.monitors[kMon] = core::RemoteMonitorState{1, 0x0F};
  remote.monitorInputs[kMon] = {0x0F, 0x11};
  window.agent.state.remotePeers[kPeer] = remote;
  // The switch before this one, of the same monitor, long over.
  window.agent.state.monitorSwitch = record(State::switched, 1000);
  window.state.page = PageDisplays;
  window.state.inputSwitchMonitor = kMon;
  window.state.inputSwitchValue = 0x11;
}

// The user's steps: on the Displays page a monitor reached only through the
// paired Mac is switched to HDMI 1; the relayed switch ends verified while
// "Switching to HDMI 1" still shows.
TEST(ToastResults, ARelayedSwitchThatEndsReplacesItsSwitchingToast) {
  struct Case {
    const char* name;
    core::MonitorSwitchStatus end;
    const char* toast;
    bool error;
  } cases[] = {
      {"verified", record(State::switched, 2000, "Via Studio: Verified: monitor now reports 0x11 to this computer."),
       "Switched to HDMI 1", false},
      {"failed", record(State::switchFailed, 2000, "Via Studio: Studio did not answer within 5 s."),
       "Failed: HDMI 1 \xE2\x80\x94 Via Studio: Studio did not answer within 5 s.", true},
  };
  for (const Case& c : cases) {
    test::UiHarness ui;
    test::RootWindow window("no_peers");
    askRelayedSwitch(window);
    const auto draw = window.draw(ui);
    ASSERT_TRUE(ui.click("Switch input", draw)) << c.name;
    ASSERT_EQ(window.agent.ops(), (std::vector<std::string>{"switchMonitorInput"})) << c.name;
    EXPECT_EQ(window.state.toastText, "Switching to HDMI 1") << c.name;
    ui.frame(draw);
    EXPECT_EQ(window.state.toastText, "Switching to HDMI 1") << c.name << ": the earlier switch's end is not this one's";

    window.agent.state.monitorSwitch = record(State::switching, 2000, "Relaying DDC command via Studio...");
    ui.frame(draw);
    EXPECT_EQ(window.state.toastText, "Switching to HDMI 1") << c.name;
    const double before = ui.now();
    window.agent.state.monitorSwitch = c.end;
    ui.frame(draw);
    EXPECT_EQ(window.state.toastText, c.toast) << c.name;
    EXPECT_EQ(window.state.toastError, c.error) << c.name;
    EXPECT_GT(window.state.toastUntil, before + kToastSeconds - 0.1) << c.name << ": the result gets its own time";
    EXPECT_TRUE(ui.recorded().text(c.toast) != nullptr) << c.name << ": drawn in the frame the result came";
  }
}

TEST(ToastResults, OnlyTheAwaitedResultReplacesItsToastUnlessANewerToastCame) {
  core::AgentSnapshot before;
  before.monitorSwitch = record(State::switched, 1000);
  struct Case {
    const char* name;
    core::MonitorSwitchStatus now;
    bool otherToastFirst;
    double at;
    const char* toast;
  } cases[] = {
      {"this switch ended", record(State::switched, 1500), false, 1.0, "Switched to HDMI 1"},
      {"still under way", record(State::switching, 1500), false, 1.0, "Switching to HDMI 1"},
      {"the earlier record", record(State::switched, 1000), false, 1.0, "Switching to HDMI 1"},
      {"another monitor", [] { auto r = record(State::switched, 1500); r.monitorId = "LG"; return r; }(), false, 1.0,
       "Switching to HDMI 1"},
      {"a later toast took its place", record(State::switched, 1500), true, 1.0, "Switched to light theme"},
      {"after the toast's time", record(State::switched, 1500), false, 1.0 + kToastSeconds + 0.1,
       "Switched to HDMI 1"},
  };
  for (const Case& c : cases) {
    UiState state;
    state.showToastUntilResult(0.5, "Switching to HDMI 1", awaitMonitorSwitch(before, kMon));
    if (c.otherToastFirst) state.showToast(0.7, "Switched to light theme", false);
    core::AgentSnapshot snapshot;
    snapshot.monitorSwitch = c.now;
    followToastResults(snapshot, state, c.at);
    EXPECT_EQ(state.toastText, c.toast) << c.name;
  }
}

// The text the toast drew in the last frame (the card shows the same
// lines); empty when no toast was drawn.
std::string toastDrawn(const test::UiHarness& ui) {
  for (const RecordedItem& item : ui.recorded().items()) {
    if (item.kind == RecordKind::Text && item.path.find("##toast") != std::string::npos) return item.text;
  }
  return {};
}

// A monitor that answers only once "Switching to HDMI 1" has gone (one that
// takes 9.5 s) still gets its result told as a toast, once; a switch that
// ends at once gets its one result toast as before.
TEST(ToastResults, ASwitchThatEndsAfterItsToastHasGoneIsStillToldOnce) {
  struct Case {
    const char* name;
    double answersAfter;  // seconds of frame time after the click
    core::MonitorSwitchStatus end;
    const char* toast;
    bool error;
  } cases[] = {
      {"slow, switched", 9.5, record(State::switched, 2000, "Verified: monitor now reports 0x11."),
       "Switched to HDMI 1", false},
      {"slow, failed", 9.5, record(State::switchFailed, 2000, "Via Studio: the monitor did not answer."),
       "Failed: HDMI 1 \xE2\x80\x94 Via Studio: the monitor did not answer.", true},
      {"fast, switched", 0.0, record(State::switched, 2000, "Verified: monitor now reports 0x11."),
       "Switched to HDMI 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::UiHarness ui;
    test::RootWindow window("no_peers");
    askRelayedSwitch(window);
    const auto draw = window.draw(ui);
    ASSERT_TRUE(ui.click("Switch input", draw));
    ASSERT_EQ(window.state.toastText, "Switching to HDMI 1");
    window.agent.state.monitorSwitch = record(State::switching, 2000, "Relaying DDC command via Studio...");
    ui.frame(draw);
    ui.advance(c.answersAfter);
    ui.frame(draw);
    EXPECT_EQ(toastDrawn(ui), c.answersAfter > kToastSeconds ? "" : "Switching to HDMI 1");

    // Each time the result becomes the toast, counted over the frames that
    // follow until well after its time.
    int told = 0;
    double toldUntil = -1;
    const auto follow = [&] {
      ui.frame(draw);
      if (window.state.toastText == c.toast && window.state.toastUntil != toldUntil) {
        ++told;
        toldUntil = window.state.toastUntil;
        EXPECT_EQ(window.state.toastError, c.error);
        EXPECT_EQ(toastDrawn(ui), c.toast) << "drawn in the frame the result came";
      }
    };
    window.agent.state.monitorSwitch = c.end;
    for (int i = 0; i < 3; ++i) follow();
    ui.advance(kToastSeconds);
    for (int i = 0; i < 3; ++i) follow();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(toastDrawn(ui), "") << "the result toast goes after its own time";
  }
}

TEST(ToastResults, AScenesResultReplacesItsRunningToast) {
  core::AgentSnapshot before;
  before.lastScene = core::SceneResult{true, {}, {}, "Focus Bravo done."};
  const core::SceneResult failed{false, {}, {}, "Focus Bravo failed: DELL did not switch; nothing was undone."};
  const core::SceneResult same = *before.lastScene;

  // Ended with a new result while no frame saw it running.
  UiState state;
  state.showToastUntilResult(1.0, "Running Focus Bravo", awaitScene(before, "s1"));
  core::AgentSnapshot snapshot = before;
  followToastResults(snapshot, state, 1.1);
  EXPECT_EQ(state.toastText, "Running Focus Bravo") << "the last run's result is not this run's";
  snapshot.lastScene = failed;
  followToastResults(snapshot, state, 1.2);
  EXPECT_EQ(state.toastText, failed.summary);
  EXPECT_TRUE(state.toastError);

  // Ended as the last run did: known by having been seen running.
  state.showToastUntilResult(2.0, "Running Focus Bravo", awaitScene(before, "s1"));
  snapshot = before;
  snapshot.sceneRunning = true;
  followToastResults(snapshot, state, 2.1);
  EXPECT_EQ(state.toastText, "Running Focus Bravo");
  snapshot.sceneRunning = false;
  snapshot.lastScene = same;
  followToastResults(snapshot, state, 2.2);
  EXPECT_EQ(state.toastText, "Focus Bravo done.");
  EXPECT_FALSE(state.toastError);
}

}  // namespace
}  // namespace zorvane::ui
