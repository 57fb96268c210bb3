// The operations the user interface calls.

#include <gtest/gtest.h>

#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/log_watch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/key_map.h"

namespace zorvane::core {
namespace {

using test::TempDir;

// A Platform with only a name, and an agent that is never started. Each operation must fail or do
// nothing, and nothing may be logged under "agent". Turning ravOzerade on returns false without a
// peer link, yet the flag is still set, so asking again, or turning it off, returns true.
TEST(AgentUiOps, OperationsWithoutTheirPartDoNothing) {
  TempDir dir;
  Platform bare;
  bare.name = "bare";
  test::LogWatch logs;
  AgentCore agent(test::testAgentOptions(dir.path()), std::move(bare));
  std::string error;
  // With no audio backend in the platform, the call fails with that text.
  EXPECT_FALSE(agent.setDefaultAudioDevice({"x", "x", true, false}, true, error));
  EXPECT_EQ(error, "no audio backend");
  EXPECT_FALSE(agent.canOpenAtLogin());
  EXPECT_FALSE(agent.isOpenAtLoginEnabled());
  EXPECT_FALSE(agent.setOpenAtLogin(true, error));
  EXPECT_EQ(error, "not supported on this system");
  EXPECT_FALSE(agent.giveControlBack());
  EXPECT_FALSE(agent.activateScene("s1"));
  EXPECT_FALSE(agent.deleteScene("s1"));
  Scene scene;
  scene.id = "s1";
  scene.name = "Work";
  scene.target = "local";
  EXPECT_FALSE(agent.saveScene(scene, error));
  agent.addManualPeer("10.0.0.2", 47803);  // no peer link: not stored either
  agent.setPairingMode(true);
  agent.returnFocusToLocal();
  agent.offerFocusTo("p");
  agent.refreshMonitors();
  agent.rescanStreamDecks();
  EXPECT_FALSE(agent.setRavOzeradeState(true));  // no peer link: only the flag
  EXPECT_TRUE(AgentCoreTestAccess::impl(agent).ravOzeradeActive.load());
  EXPECT_TRUE(agent.setRavOzeradeState(true));
  EXPECT_TRUE(agent.setRavOzeradeState(false));
  EXPECT_FALSE(AgentCoreTestAccess::impl(agent).ravOzeradeActive.load());
  EXPECT_FALSE(agent.setAudioStreamState(true));
  EXPECT_TRUE(agent.setAudioStreamState(false));
  EXPECT_TRUE(logs.entries("agent").empty()) << logs.dump();
}

// The autostart links are closures over local flags, and fails makes the setter report an error. A
// log line is written only after the setter returns true, one for enable and one for disable.
TEST(AgentUiOps, OpenAtLoginLogsOnlyWhenTheSetterSucceeded) {
  TempDir dir;
  test::FakeBundle bundle = test::makeFakeBundle();
  bool enabled = false;
  bool fails = true;
  bundle.platform.autostartEnabled = [&] { return enabled; };
  bundle.platform.setAutostart = [&](bool enable, std::string& error) {
    if (fails) {
      error = "Could not write the entry";
      return false;
    }
    enabled = enable;
    return true;
  };
  test::LogWatch logs;
  AgentCore agent(test::testAgentOptions(dir.path()), std::move(bundle.platform));
  // With both autostart links set, the agent reports that it can open at login, unlike the bare
  // platform above.
  EXPECT_TRUE(agent.canOpenAtLogin());
  std::string error;
  EXPECT_FALSE(agent.setOpenAtLogin(true, error));
  EXPECT_EQ(error, "Could not write the entry");
  EXPECT_EQ(logs.count("open at login", "agent"), 0);
  fails = false;
  EXPECT_TRUE(agent.setOpenAtLogin(true, error));
  EXPECT_TRUE(agent.isOpenAtLoginEnabled());
  EXPECT_EQ(logs.count("open at login enabled", "agent"), 1);
  EXPECT_TRUE(agent.setOpenAtLogin(false, error));
  EXPECT_EQ(logs.count("open at login disabled", "agent"), 1);
}

// A started agent on fake platform parts. The fixture keeps a raw pointer to the fake capture so
// tests can press keys through it.
class AgentUiOpsThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FakeBundle bundle = test::makeFakeBundle();
    capture = bundle.capture;
    agent = std::make_unique<AgentCore>(test::testAgentOptions(dir.path()), std::move(bundle.platform));
    std::string error;
    ASSERT_TRUE(agent->start(&error)) << error;
  }
  // Reads config.json from disk, or a default Config when it cannot be loaded, so checks see what
  // a restart would find.
  Config stored() { return loadConfig(dir / "config.json").value_or(Config{}); }

  TempDir dir;
  test::FakeCapture* capture = nullptr;
  std::unique_ptr<AgentCore> agent;
};

// Entries are stored as host:port texts, and the same host and port added again is stored only
// once. An IPv6 host is stored without brackets, as "::1:9".
TEST_F(AgentUiOpsThreads, ManualPeerAddedTwiceIsStoredOnce) {
  agent->addManualPeer("127.0.0.1", 9);
  agent->addManualPeer("127.0.0.1", 9);
  agent->addManualPeer("::1", 9);
  EXPECT_EQ(stored().manual_peers, (std::vector<std::string>{"127.0.0.1:9", "::1:9"}));
  EXPECT_EQ(agent->snapshot().config.manual_peers.size(), 2u);
}

// capture->key returns true when the agent swallows the key as a hotkey. A new hotkey takes effect
// at once, while the new port is only stored and the running port stays as it was.
TEST_F(AgentUiOpsThreads, UpdateConfigAppliesHotkeysAtOnceAndAFailedSaveChangesNothing) {
  const uint16_t f1 = 0x3A;
  EXPECT_FALSE(capture->key(f1, true));  // not a hotkey: passes on
  EXPECT_FALSE(capture->key(f1, false));
  Config config = agent->snapshot().config;
  config.hotkey_next = Hotkey{0, f1};
  config.port = 1;  // stored, used from the next start
  std::string error;
  ASSERT_TRUE(agent->updateConfig(config, error)) << error;
  EXPECT_TRUE(capture->key(f1, true));  // now the next-computer hotkey: swallowed
  EXPECT_TRUE(capture->key(f1, false));
  EXPECT_EQ(stored().hotkey_next, (Hotkey{0, f1}));
  EXPECT_EQ(stored().port, 1);
  EXPECT_NE(agent->snapshot().port, 1);

  // A config.json that cannot be replaced: the save fails, saying which file
  // and why, and the change is not made (a restart would not find it either).
  std::filesystem::remove(dir / "config.json");
  // A directory now sits at the config path, so the save cannot replace it.
  std::filesystem::create_directories(dir / "config.json" / "blocked");
  config.clipboard_sync = true;
  config.hotkey_next = Hotkey{0, 0x3B};
  // The failed update leaves the running state matching what is stored: clipboard sync stays off,
  // f1 stays the hotkey, and 0x3B passes on.
  EXPECT_FALSE(agent->updateConfig(config, error));
  EXPECT_EQ(error, "could not write " + pathToUtf8(dir / "config.json") + ": Is a directory");
  EXPECT_FALSE(agent->snapshot().clipboardSettings.enabled);
  EXPECT_FALSE(agent->snapshot().config.clipboard_sync);
  EXPECT_TRUE(capture->key(f1, true)) << "the stored hotkey stays";
  EXPECT_TRUE(capture->key(f1, false));
  EXPECT_FALSE(capture->key(0x3B, true));
  EXPECT_FALSE(capture->key(0x3B, false));
}

// One call applies both flags to the running clipboard settings and saves them to config.json.
TEST_F(AgentUiOpsThreads, ClipboardSyncIsAppliedAndSaved) {
  agent->setClipboardSync(true, true);
  const AgentSnapshot snap = agent->snapshot();
  EXPECT_TRUE(snap.clipboardSettings.enabled);
  EXPECT_TRUE(snap.clipboardSettings.images);
  EXPECT_TRUE(stored().clipboard_sync);
  EXPECT_TRUE(stored().clipboard_images);
}

// A scene without an id is refused with that text. A saved scene is written to profiles.json, and
// an unknown id cannot be activated. A second delete of the same id returns false, leaving no
// scenes.
TEST_F(AgentUiOpsThreads, ScenesAreSavedDeletedAndRunOneAtATime) {
  std::string error;
  Scene bad;
  bad.name = "No id";
  bad.target = "local";
  EXPECT_FALSE(agent->saveScene(bad, error));
  EXPECT_EQ(error, "a scene needs an id and a name");

  Scene scene;
  scene.id = "s1";
  scene.name = "Here";
  scene.target = "local";
  scene.stream_deck_key = "deck:*:3";
  ASSERT_TRUE(agent->saveScene(scene, error)) << error;
  EXPECT_NE(test::readText(dir / "profiles.json").find("\"Here\""), std::string::npos);
  EXPECT_FALSE(agent->activateScene("missing"));

  test::LogWatch logs;
  ASSERT_TRUE(agent->activateScene("s1"));
  // The run is over once sceneRunning is false, so lastScene is read only after that.
  ASSERT_TRUE(test::waitFor([&] { return !agent->snapshot().sceneRunning; }, std::chrono::seconds(20)));
  const AgentSnapshot snap = agent->snapshot();
  ASSERT_TRUE(snap.lastScene.has_value());
  EXPECT_TRUE(snap.lastScene->ok) << snap.lastScene->summary;
  EXPECT_TRUE(logs.waitFor("Scene \"Here\" active", test::kOutcomeWait, "scene")) << logs.dump();

  EXPECT_TRUE(agent->deleteScene("s1"));
  EXPECT_FALSE(agent->deleteScene("s1"));
  EXPECT_TRUE(agent->snapshot().scenes.empty());
}

// The scene targets a peer that is not connected, so its run waits on a focus offer. A second
// activation during that run must be refused. stop must then join the scene thread and clear
// sceneRunning, while lastScene stays set.
TEST_F(AgentUiOpsThreads, ActivateWhileASceneRunsIsRefusedAndStopWaitsForIt) {
  std::string error;
  Scene scene;
  scene.id = "slow";
  scene.name = "Slow";
  scene.target = "0123456789abcdef0123456789abcdef";  // not connected: the focus offer waits, then fails
  ASSERT_TRUE(agent->saveScene(scene, error)) << error;
  // Without its peer the scene fails soon, and now and then before a second
  // call comes: then that call rightly starts a new run, and the pair is tried
  // again once it has ended.
  bool refused = false;
  // Each try first waits for any earlier run to end, so both calls start from idle. There are at
  // most 20 tries.
  for (int attempt = 0; attempt < 20 && !refused; ++attempt) {
    ASSERT_TRUE(test::waitFor([&] { return !agent->snapshot().sceneRunning; }, std::chrono::seconds(20)));
    ASSERT_TRUE(agent->activateScene("slow"));
    refused = !agent->activateScene("slow");
  }
  EXPECT_TRUE(refused) << "a second run was accepted while the first was running, 20 times";
  // A run may still be going here, and stop has to wait for it before returning.
  agent->stop();
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(*agent);
  EXPECT_FALSE(impl.sceneRunning.load());
  EXPECT_FALSE(impl.sceneThread.joinable());
  EXPECT_TRUE(agent->snapshot().lastScene.has_value());
}

}  // namespace
}  // namespace zorvane::core
