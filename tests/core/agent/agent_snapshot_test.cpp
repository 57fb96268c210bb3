// The status snapshot: what it shows before start, from the platform bundle,
// from the monitor worker's maps, and after start.

#include <gtest/gtest.h>

#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::core {
namespace {

using test::TempDir;

// An agent that was built but never started already fills the snapshot from the fake bundle's
// backends. The port, peers and its own id stay empty until start.
TEST(AgentSnapshot, BeforeStartTheBundleFieldsAreFilledAndThePortIsZero) {
  TempDir dir;
  test::FakeBundle bundle = test::makeFakeBundle();
  bundle.injector->note = "injector note";
  AgentCore agent(test::testAgentOptions(dir.path()), std::move(bundle.platform));
  AgentSnapshot snap = agent.snapshot();
  EXPECT_EQ(snap.platformName, "test");
  EXPECT_EQ(snap.port, 0);
  EXPECT_TRUE(snap.peers.empty());
  EXPECT_TRUE(snap.selfPeerId.empty());
  EXPECT_EQ(snap.router.state, RouterState::Local);
  EXPECT_EQ(snap.captureBackend, "fake-capture");
  EXPECT_EQ(snap.injectorBackend, "fake-injector");
  EXPECT_EQ(snap.clipboardBackend, "fake-clipboard");
  EXPECT_EQ(snap.permissions.capturePermission, PermissionState::Granted);  // the capture's own
  EXPECT_EQ(snap.permissions.injectPermission, PermissionState::Granted);
  EXPECT_EQ(snap.permissions.note, "injector note");
  EXPECT_TRUE(snap.monitors.empty());
  // Default-constructed MonitorSwitchStatus and Config must compare equal, so nothing is set
  // before start.
  EXPECT_EQ(snap.monitorSwitch, MonitorSwitchStatus{});
  EXPECT_TRUE(snap.monitorBackend.empty());
  EXPECT_TRUE(snap.monitorLimitations.empty());
  EXPECT_EQ(snap.config, Config{});
  EXPECT_FALSE(snap.sceneRunning);
  // The audio list is made off this thread and shows up in a later snapshot.
  ASSERT_TRUE(test::waitFor([&] { return agent.snapshot().audioDevices.size() == 3; }, std::chrono::seconds(10)));
  snap = agent.snapshot();
  EXPECT_TRUE(snap.audioCanSwitch);
  EXPECT_EQ(snap.audioDevices[1].id, "hdmi-2");
}

// The agent lists audio devices off the calling thread. Fifty snapshots in a row may add at most
// one listing call to the fake.
TEST(AgentSnapshot, SnapshotNeverListsAudioDevicesItself) {
  TempDir dir;
  test::FakeBundle bundle = test::makeFakeBundle();
  test::FakeAudio* audio = bundle.audio;
  AgentCore agent(test::testAgentOptions(dir.path()), std::move(bundle.platform));
  ASSERT_TRUE(test::waitFor([&] { return !agent.snapshot().audioDevices.empty(); }, std::chrono::seconds(10)));
  // The baseline is taken after the first list appears, so the initial listing is not counted.
  const int listed = audio->listCalls.load();
  for (int i = 0; i < 50; ++i) (void)agent.snapshot();
  // At most one refresh a second, whatever the frame rate.
  EXPECT_LE(audio->listCalls.load(), listed + 1);
}

TEST(AgentSnapshot, NotesOfInjectorAndCapture) {
  struct Case {
    const char* injectorNote;
    const char* captureNote;
    const char* shown;
  };
  // The cases trace which note is shown. With both set, the capture's note wins, so inj/cap shows
  // cap. The injector's note appears only when the capture has none, and two empty notes show
  // empty.
  const Case cases[] = {{"inj", "", "inj"}, {"inj", "cap", "cap"}, {"", "cap", "cap"}, {"", "", ""}};
  for (const Case& c : cases) {
    TempDir dir;
    test::FakeBundle bundle = test::makeFakeBundle();
    bundle.injector->note = c.injectorNote;
    bundle.capture->note = c.captureNote;
    // Capture is denied in every case, so capturePermission follows the capture backend whatever
    // the notes say.
    bundle.capture->state = PermissionState::Denied;
    AgentCore agent(test::testAgentOptions(dir.path()), std::move(bundle.platform));
    const AgentSnapshot snap = agent.snapshot();
    EXPECT_EQ(snap.permissions.note, c.shown) << c.injectorNote << "/" << c.captureNote;
    EXPECT_EQ(snap.permissions.capturePermission, PermissionState::Denied);
  }
}

// A platform with only a name: the clipboard shows as none, capture as empty, both permissions as
// NotNeeded, and no audio devices are listed.
TEST(AgentSnapshot, EmptyBundleShowsDefaults) {
  TempDir dir;
  Platform platform;
  platform.name = "bare";
  AgentCore agent(test::testAgentOptions(dir.path()), std::move(platform));
  const AgentSnapshot snap = agent.snapshot();
  EXPECT_EQ(snap.clipboardBackend, "none");
  EXPECT_EQ(snap.permissions.capturePermission, PermissionState::NotNeeded);
  EXPECT_EQ(snap.permissions.injectPermission, PermissionState::NotNeeded);
  EXPECT_TRUE(snap.audioDevices.empty());
  EXPECT_TRUE(snap.captureBackend.empty());
}

TEST(AgentSnapshot, LocalMonitorsComeFromTheWorkersMaps) {
  TempDir dir;
  AgentCore agent(test::testAgentOptions(dir.path()), test::makeFakeBundle().platform);
  // The worker's maps are filled directly under workerMutex, so no monitor worker has to run.
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(agent);
  {
    std::lock_guard lock(impl.workerMutex);
    display::PresenceTracker present{display::PresenceConfig{}};
    present.state = display::PresenceState::active;
    present.lastInput = 0x0F;
    display::PresenceTracker gone{display::PresenceConfig{}};
    gone.state = display::PresenceState::absent;
    // bbbb is inserted first, yet the checks expect aaaa at index 0.
    impl.presence.emplace("bbbb", gone);
    impl.presence.emplace("aaaa", present);
    display::MonitorInfo record;
    record.displayName = "DELL U2720Q";
    record.connector = display::ConnectorType::hdmi;
    record.builtIn = false;
    impl.localMonitors["aaaa"] = record;
    // Input codes paired with their names; the snapshot carries both entries for aaaa.
    impl.knownInputs["aaaa"] = {{0x0F, "DisplayPort 1"}, {0x11, "HDMI 1"}};
    impl.switchStatus.state = MonitorSwitchState::switched;
    impl.switchStatus.monitorId = "aaaa";
  }
  const AgentSnapshot snap = agent.snapshot();
  ASSERT_EQ(snap.monitors.size(), 2u);
  EXPECT_EQ(snap.monitors[0].id, "aaaa");
  EXPECT_EQ(snap.monitors[0].name, "DELL U2720Q");
  EXPECT_EQ(snap.monitors[0].connector, display::connectorTypeName(display::ConnectorType::hdmi));
  // Active presence shows as availability 1; the absent entry below shows as 4.
  EXPECT_EQ(snap.monitors[0].availability, 1);
  EXPECT_EQ(snap.monitors[0].lastInput, uint16_t{0x0F});
  EXPECT_EQ(snap.monitors[0].inputs.size(), 2u);
  // An unplugged monitor stays, as absent, without a record.
  EXPECT_EQ(snap.monitors[1].id, "bbbb");
  EXPECT_EQ(snap.monitors[1].availability, 4);
  EXPECT_TRUE(snap.monitors[1].name.empty());
  EXPECT_TRUE(snap.monitors[1].connector.empty());
  EXPECT_EQ(snap.monitorSwitch.state, MonitorSwitchState::switched);
}

// One scene and one route are written to the data folder before start. options.displayName must
// reach both the snapshot and its config.
TEST(AgentSnapshotThreads, AfterStartEveryPartIsShown) {
  TempDir dir;
  test::writeText(dir / "profiles.json",
                  R"({"scenes": [{"id": "s1", "name": "Work", "target": "local"}]})");
  test::writeText(dir / "route-map.json",
                  R"({"format": "zorvane-route-map/1", "routes": [{"computer": "local", "monitor_key": "0123456789abcdef", "input": 15}]})");
  AgentOptions options = test::testAgentOptions(dir.path());
  options.displayName = "Desk";
  AgentCore agent(options, test::makeFakeBundle().platform);
  ASSERT_TRUE(agent.start(nullptr));
  const AgentSnapshot snap = agent.snapshot();
  // After start, the agent's own id is 32 characters long and the port is nonzero.
  EXPECT_EQ(snap.selfPeerId.size(), 32u);
  EXPECT_EQ(snap.displayName, "Desk");
  EXPECT_EQ(snap.config.display_name, "Desk");
  EXPECT_NE(snap.port, 0);
  EXPECT_EQ(snap.dataDir, dir.path().string());
  EXPECT_FALSE(snap.pairingMode);
  ASSERT_EQ(snap.scenes.size(), 1u);
  EXPECT_EQ(snap.scenes[0].name, "Work");
  ASSERT_EQ(snap.routes.size(), 1u);
  EXPECT_EQ(snap.routes[0].monitor_key, "0123456789abcdef");
  // No config.json was written, so clipboard sharing shows as off.
  EXPECT_EQ(snap.clipboardSettings.enabled, false);
  EXPECT_TRUE(snap.monitors.empty());  // no monitor backend
  EXPECT_EQ(snap.monitorSwitch.state, MonitorSwitchState::idle);
  agent.stop();
}

}  // namespace
}  // namespace zorvane::core
