// A toast about something under way (a monitor switch, a scene) gives way to
// its result once the snapshot shows it, instead of contradicting the card
// for the rest of its time; an earlier result, or a result that comes after
// another toast took its place, changes nothing.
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

TEST(ToastResults, OnlyTheAwaitedResultOfAToastStillShownReplacesIt) {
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
      {"the toast has gone", record(State::switched, 1500), false, 1.0 + kToastSeconds + 0.1, "Switching to HDMI 1"},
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
