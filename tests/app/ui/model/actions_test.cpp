// The shared actions: "Switch control" cycling through the online paired
// computers, and saving the settings edit copy.
#include "app/src/ui/model/actions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/snapshot_fixture.h"

namespace zorvane::ui {
namespace {

using test::FakeAgent;

core::PeerStatus peer(std::string id, std::string name, core::PeerState state, bool paired = true) {
  core::PeerStatus p;
  p.peerId = std::move(id);
  p.name = std::move(name);
  p.state = state;
  p.paired = paired;
  return p;
}

constexpr auto kOnline = core::PeerState::Online;
constexpr auto kOffline = core::PeerState::Offline;

TEST(SwitchControl, CyclesThroughOnlinePeersAndHome) {
  core::AgentSnapshot s;
  s.displayName = "ADA-DESK.local";
  s.peers = {peer("p1", "Mac.local", kOnline), peer("p2", "", kOffline), peer("p3", "Render", kOnline),
             peer("p4", "Stranger", kOnline, /*paired=*/false), peer("p5", "Laptop", kOnline)};
  const struct {
    core::RouterState state;
    const char* focus;
    const char* op;  // the agent call expected
    const char* arg;
    const char* toast;
  } cases[] = {
      {core::RouterState::Local, "", "offerFocusTo", "p1", "Control switched to Mac"},
      {core::RouterState::Offering, "p3", "offerFocusTo", "p1", "Control switched to Mac"},
      {core::RouterState::Remote, "p1", "offerFocusTo", "p3", "Control switched to Render"},
      {core::RouterState::Remote, "p3", "offerFocusTo", "p5", "Control switched to Laptop"},
      {core::RouterState::Remote, "p5", "returnFocusToLocal", nullptr, "Control switched to ADA-DESK"},
      {core::RouterState::Remote, "p2", "returnFocusToLocal", nullptr, "Control switched to ADA-DESK"},  // offline
      {core::RouterState::Remote, "p4", "returnFocusToLocal", nullptr, "Control switched to ADA-DESK"},  // unpaired
  };
  for (const auto& c : cases) {
    FakeAgent agent;
    UiState state;
    s.router.state = c.state;
    s.router.focusPeer = c.focus;
    switchControlAction(agent, s, state, 10.0);
    ASSERT_EQ(agent.ops(), std::vector<std::string>{c.op}) << c.focus;
    if (c.arg != nullptr) {
      EXPECT_EQ(agent.last(c.op)->args, std::vector<std::string>{c.arg});
    }
    EXPECT_EQ(state.toastText, c.toast);
    EXPECT_FALSE(state.toastError);
    EXPECT_DOUBLE_EQ(state.toastUntil, 10.0 + kToastSeconds);
  }
}

TEST(SwitchControl, GivesControlBackToTheControllingPeer) {
  core::AgentSnapshot s;
  s.peers = {peer("p1", "Mac.local", kOnline)};
  s.router.controlledBy = "p1";
  for (bool ok : {true, false}) {
    FakeAgent agent;
    agent.answer("giveControlBack", ok);
    UiState state;
    switchControlAction(agent, s, state, 1.0);
    EXPECT_EQ(agent.ops(), std::vector<std::string>{"giveControlBack"});
    EXPECT_EQ(state.toastText, ok ? "Returned control to Mac" : "Could not return control");
    EXPECT_EQ(state.toastError, !ok);
  }
  // While this computer itself controls a peer, the cycle goes on instead.
  s.router.state = core::RouterState::Remote;
  s.router.focusPeer = "p1";
  FakeAgent agent;
  UiState state;
  switchControlAction(agent, s, state, 1.0);
  EXPECT_EQ(agent.ops(), std::vector<std::string>{"returnFocusToLocal"});
}

TEST(SwitchControl, NobodyToSwitchTo) {
  for (const char* fixture : {"no_peers", "paired_offline", "pairing_pending"}) {
    const core::AgentSnapshot s = test::loadSnapshotFixture(fixture);
    FakeAgent agent;
    UiState state;
    switchControlAction(agent, s, state, 2.0);
    EXPECT_TRUE(agent.ops().empty()) << fixture;
    EXPECT_EQ(state.toastText, "No online paired computer to switch to \xE2\x80\x94 open Computers to pair");
    EXPECT_TRUE(state.toastError);
  }
}

TEST(SaveConfigEdits, SavesTheEditCopyAndReportsFailure) {
  FakeAgent agent;
  UiState state;
  state.ensureConfigEdit(agent.state);
  state.configEdit.display_name = "New name";
  state.configEdit.dark_mode = false;
  EXPECT_TRUE(saveConfigEdits(agent, state, 5.0));
  ASSERT_EQ(agent.configs.size(), 1u);
  EXPECT_EQ(agent.configs[0].display_name, "New name");
  EXPECT_FALSE(agent.configs[0].dark_mode);
  EXPECT_TRUE(state.toastText.empty());

  // A refused save leaves the copy as the agent keeps it: what was saved
  // before stays, the refused change goes, the name's buffer with it.
  agent.answer("updateConfig", false, "cannot write config.json: disk full");
  state.configEdit.port = 50000;
  state.configEdit.display_name = "Refused";
  std::snprintf(state.displayNameEdit, sizeof state.displayNameEdit, "%s", "Refused");
  EXPECT_FALSE(saveConfigEdits(agent, state, 6.0));
  EXPECT_EQ(state.toastText, "Could not save: cannot write config.json: disk full");
  EXPECT_TRUE(state.toastError);
  EXPECT_EQ(state.configEdit, agent.state.config);
  EXPECT_EQ(state.configEdit.port, 47803);
  EXPECT_EQ(state.configEdit.display_name, "New name");
  EXPECT_STREQ(state.displayNameEdit, "New name");
}

// Settings the window never edits are changed in the agent by other actions
// after the edit copy was taken; a later save must not put the old values
// back (turning clipboard sharing on, then changing the theme, used to turn
// it off again).
TEST(SaveConfigEdits, KeepsWhatOtherActionsChangedSinceTheCopy) {
  FakeAgent agent;
  UiState state;
  state.ensureConfigEdit(agent.state);

  agent.setClipboardSync(true, true);
  agent.state.config.clipboard_max_bytes = 4096;
  agent.state.config.manual_peers = {"192.168.1.50:47803"};
  agent.state.config.route_map = "D:/maps/route.json";
  agent.state.config.profiles = "D:/maps/profiles.json";

  state.configEdit.dark_mode = false;
  state.configEdit.pointer_speed = 1.5;
  ASSERT_TRUE(saveConfigEdits(agent, state, 1.0));
  ASSERT_EQ(agent.configs.size(), 1u);
  const core::Config& saved = agent.configs[0];
  EXPECT_TRUE(saved.clipboard_sync);
  EXPECT_TRUE(saved.clipboard_images);
  EXPECT_EQ(saved.clipboard_max_bytes, 4096u);
  EXPECT_EQ(saved.manual_peers, std::vector<std::string>{"192.168.1.50:47803"});
  EXPECT_EQ(saved.route_map, "D:/maps/route.json");
  EXPECT_EQ(saved.profiles, "D:/maps/profiles.json");
  EXPECT_FALSE(saved.dark_mode);
  EXPECT_EQ(saved.pointer_speed, 1.5);
  EXPECT_TRUE(state.configEdit.clipboard_sync);  // the edit copy is current again
}

}  // namespace
}  // namespace zorvane::ui
