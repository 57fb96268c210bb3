// The JSON snapshot fixtures the window's tests draw from: every fixture in
// the folder reads, what it says arrives in the snapshot, and mistakes are
// refused with the place they are at.
#include "tests/support/ui/snapshot_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zorvane::test {
namespace {

TEST(SnapshotFixture, EveryFixtureReads) {
  // Only the folder is used from this path, so the fixture name "x" never has to exist.
  const auto folder = uiFixturePath("x").parent_path();
  int read = 0;
  // Each .json file in the folder is parsed and counted, so a fixture added there is checked
  // without touching this test.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Any file without the .json extension is skipped and does not add to the count.
    if (entry.path().extension() != ".json") continue;
    const core::Result<core::AgentSnapshot> s = readSnapshotFixture(entry.path());
    // The Result's error is streamed so a failing file shows its message, and because EXPECT does
    // not stop the test, the loop goes on to the next file.
    EXPECT_TRUE(s.ok()) << s.error();
    ++read;
  }
  // Without this count, an empty folder or a wrong path would pass with nothing checked.
  EXPECT_GT(read, 0) << folder;
}

TEST(SnapshotFixture, FieldsArrive) {
  // loadSnapshotFixture takes a bare name rather than a path and gives the snapshot itself rather
  // than a Result.
  const core::AgentSnapshot s = loadSnapshotFixture("online_controlling");
  EXPECT_EQ(s.selfPeerId, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  EXPECT_EQ(s.displayName, "ADA-DESK");  // from the settings
  EXPECT_EQ(s.port, 47803);
  ASSERT_EQ(s.peers.size(), 2u);
  EXPECT_EQ(s.peers[0].state, core::PeerState::Online);
  // The address is kept as one string, with the IPv4-mapped IPv6 form and the port.
  EXPECT_EQ(s.peers[0].address, "::ffff:192.168.1.50:47803");
  EXPECT_TRUE(s.peers[0].paired);
  EXPECT_EQ(s.peers[0].rttMs, 3);
  EXPECT_EQ(s.peers[1].rttMs, -1);  // default kept
  EXPECT_EQ(s.router.state, core::RouterState::Remote);
  // The focus is compared with the first peer's id rather than a literal, so the fixture must keep
  // the two fields in agreement.
  EXPECT_EQ(s.router.focusPeer, s.peers[0].peerId);
  EXPECT_EQ(s.router.epoch, 7u);
  // at() throws when the focus peer has no remote-peer entry, so a missing entry fails the test
  // rather than reading a default.
  EXPECT_TRUE(s.remotePeers.at(s.peers[0].peerId).inputReady);
  EXPECT_TRUE(s.config.clipboard_sync);
  EXPECT_TRUE(s.clipboardSettings.enabled);
  EXPECT_EQ(s.clipboardStats.sent, 4u);
  EXPECT_TRUE(s.monitorWritesAllowed);

  const core::AgentSnapshot m = loadSnapshotFixture("monitors_mixed");
  ASSERT_EQ(m.monitors.size(), 5u);
  // Input codes are uint16_t values; 0x0F is 15 and 0x11 is 17, the same numbers the remote peer
  // lists below.
  EXPECT_EQ(m.monitors[0].lastInput, std::optional<uint16_t>(0x0F));
  ASSERT_EQ(m.monitors[0].inputs.size(), 3u);
  EXPECT_EQ(m.monitors[0].inputs[1].value, 0x11);
  EXPECT_EQ(m.monitors[0].inputs[1].name, "HDMI 1");
  EXPECT_TRUE(m.monitors[3].builtIn);
  // A monitor with no last input keeps an empty optional, not 0.
  EXPECT_FALSE(m.monitors[1].lastInput.has_value());
  const core::RemotePeerState& mac = m.remotePeers.at("a1b2c3d4e5f60718293a4b5c6d7e8f90");
  EXPECT_EQ(mac.monitors.at("LG-27GP-0002").availability, 1);
  EXPECT_EQ(mac.monitorNames.at("LG-27GP-0002"), "LG 27GP850");
  EXPECT_EQ(mac.monitorInputs.at("LG-27GP-0002"), (std::vector<uint16_t>{15, 17, 18}));
  // This monitor has no entry at all in the map, rather than an empty list.
  EXPECT_EQ(mac.monitorInputs.count("DEL-A1B2-1234"), 0u);
  EXPECT_EQ(m.monitorSwitch.state, core::MonitorSwitchState::switched);
  EXPECT_EQ(m.monitorSwitch.toInput, 0x11);

  const core::AgentSnapshot p = loadSnapshotFixture("pairing_pending");
  EXPECT_TRUE(p.pairingMode);
  // at(0) throws on an empty peer list instead of reading past it.
  EXPECT_EQ(p.peers.at(0).pairingCode, "482913");
  EXPECT_EQ(p.peers.at(0).state, core::PeerState::Pairing);
}

TEST(SnapshotFixture, TheRestOfTheRecord) {
  // parseSnapshotFixture reads JSON text directly, so this record is written inline rather than
  // kept as a file.
  const core::Result<core::AgentSnapshot> s = parseSnapshotFixture(R"({
    "permissions": {"capture": "denied", "inject": "granted", "note": "needs accessibility"},
    "audio_devices": [{"id": "{0.0.0}", "name": "Speakers", "output": true, "default": true}],
    "audio_can_switch": true,
    "scenes": [{"id": "s1", "name": "Mac", "target": "abc", "monitors": ["m1"], "switch_monitors": false,
                "clipboard_sync": true, "stream_deck_key": "deck:*:3",
                "monitor_inputs": [{"monitor": "m1", "input": 17}]},
               {"id": "s2", "name": "Home", "target": "local", "clipboard_sync": null}],
    "scene_running": true,
    "last_scene": {"ok": false, "summary": "A display did not switch. x"},
    "stream_decks": [{"vendor_id": 4057, "product_id": 128, "serial": "CL12", "ready": true, "status": "ready",
                      "key_count": 15, "pressed": [0, 14]}],
    "routes": [{"computer": "abc", "monitor_key": "m1", "input": 17}],
    "monitor_limitations": ["one", "two"],
    "settings": {"dark_mode": false, "hotkey_next": {"modifiers": 3, "usage": 80}, "manual_peers": ["h:1"],
                 "monitor_follow": {"enabled": true, "monitor": "m1", "peer_inputs": [{"peer": "abc", "input": 15}]}}
  })");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->permissions.capturePermission, core::PermissionState::Denied);
  EXPECT_EQ(s->permissions.injectPermission, core::PermissionState::Granted);
  ASSERT_EQ(s->audioDevices.size(), 1u);
  EXPECT_TRUE(s->audioDevices[0].isDefault);
  ASSERT_EQ(s->scenes.size(), 2u);
  // clipboard_sync has three states: true is kept as a set optional, and null in s2 leaves it
  // without a value.
  EXPECT_EQ(s->scenes[0].clipboard_sync, std::optional<bool>(true));
  EXPECT_FALSE(s->scenes[0].switch_monitors);
  EXPECT_EQ(s->scenes[0].monitor_inputs.at(0).input, 17);
  EXPECT_FALSE(s->scenes[1].clipboard_sync.has_value());
  // Scene s2 says nothing of move_input, so this true is the default that survives parsing.
  EXPECT_TRUE(s->scenes[1].move_input);
  EXPECT_TRUE(s->sceneRunning);
  ASSERT_TRUE(s->lastScene.has_value());
  EXPECT_FALSE(s->lastScene->ok);
  ASSERT_EQ(s->streamDecks.size(), 1u);
  EXPECT_EQ(s->streamDecks[0].info.serialNumber, "CL12");
  // keyStates has one entry per key_count (15), and only the indices listed in pressed, 0 and 14,
  // are true, so index 1 stays false.
  EXPECT_EQ(s->streamDecks[0].keyStates.size(), 15u);
  EXPECT_TRUE(s->streamDecks[0].keyStates[14]);
  EXPECT_FALSE(s->streamDecks[0].keyStates[1]);
  EXPECT_EQ(s->routes.at(0).input, std::optional<uint16_t>(17));
  EXPECT_EQ(s->monitorLimitations.size(), 2u);
  EXPECT_FALSE(s->config.dark_mode);
  EXPECT_EQ(s->config.hotkey_next.modifiers, 3);
  EXPECT_EQ(s->config.manual_peers, std::vector<std::string>{"h:1"});
  // The peer_inputs array of peer and input pairs arrives as a map keyed by peer id.
  EXPECT_EQ(s->config.monitor_follow.peer_inputs.at("abc"), 15);
  EXPECT_EQ(s->displayName, "Zorvane");  // the settings' default name
}

TEST(SnapshotFixture, MistakesAreRefusedWithTheirPlace) {
  // Each case pairs bad input with only a part of the expected message, so the wording around that
  // part can change without breaking the test.
  const struct {
    const char* text;
    const char* error;  // a part of the message
  } cases[] = {
      {R"({"peers": [{"id": "a", "nmae": "x"}]})", "fixture.peers[0]: unknown key \"nmae\""},
      {R"({"self": 1})", "fixture: unknown key \"self\""},
      {R"({"port": 70000})", "fixture.port: 70000 is out of range"},
      {R"({"port": "47803"})", "fixture.port: expected a whole number"},
      {R"({"pairing_mode": 1})", "fixture.pairing_mode: expected true or false"},
      {R"({"peers": [{"id": "a", "state": "away"}]})", "\"away\" is not one of offline, connecting, pairing, online"},
      {R"({"peers": [{"name": "no id"}]})", "a peer needs an \"id\""},
      {R"({"peers": {}})", "fixture.peers: expected an array"},
      {R"({"monitors": [{"id": "m", "inputs": [70000]}]})", "out of range"},
      {R"({"monitors": [{"id": "m", "inputs": [{"value": 1, "label": "x"}]}]})", "unknown key \"label\""},
      {R"({"remote_peers": {"p": {"monitors": [{"id": "m", "state": 1, "extra": 0}]}}})",
       "fixture.remote_peers.p.monitors[0]: unknown key \"extra\""},
      {R"({"router": {"state": "away"}})", "is not one of local, offering, remote"},
      {R"({"settings": {"dark": true}})", "fixture.settings: unknown key \"dark\""},
      {R"({"permissions": {"capture": "maybe"}})", "\"maybe\" is not one of granted"},
      {R"({"stream_decks": [{"key_count": 2, "pressed": [2]}]})", "key 2 is not on the device"},
      {R"({"scenes": [{"id": "s", "clipboard_sync": "yes"}]})", "expected true, false or null"},
      {R"([1, 2])", "fixture: expected an object"},
      {R"({"peers": [)", "not valid JSON"},
  };
  for (const auto& c : cases) {
    const core::Result<core::AgentSnapshot> s = parseSnapshotFixture(c.text);
    // ASSERT stops at a case that wrongly parses, before error() is read on a successful Result.
    ASSERT_FALSE(s.ok()) << c.text;
    // Messages name the place from the root "fixture" as a dotted path with [index] for arrays,
    // for example fixture.remote_peers.p.monitors[0].
    EXPECT_NE(s.error().find(c.error), std::string::npos) << c.text << "\n  gave: " << s.error();
  }
  const auto missing = readSnapshotFixture(uiFixturePath("no_such_fixture"));
  ASSERT_FALSE(missing.ok());
  // The error for a missing file names it with the .json extension, which uiFixturePath adds to
  // the bare name.
  EXPECT_NE(missing.error().find("no_such_fixture.json"), std::string::npos);
}

}  // namespace
}  // namespace zorvane::test
