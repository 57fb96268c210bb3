// Two agents, each a zv_agent process with simulated keyboard, mouse and
// clipboard, over loopback: pairing, reconnection, input, clipboard, scenes
// and a slow audio change.

#include <gtest/gtest.h>

#include <set>

#include "tests/support/agent/agent_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json.h"

namespace zorvane::test {
namespace {

// Joins both transcripts, each under its agent's name, so a failing assertion shows what each
// process printed.
std::string dumpBoth(AgentProcess& a, AgentProcess& b) {
  return "--- " + a.name() + " ---\n" + a.transcript() + "\n--- " + b.name() + " ---\n" + b.transcript();
}

// Polls self's snapshot until its "remote" object holds an entry for peer whose inputReady is
// true; a missing remote object or entry counts as not ready yet, so the wait keeps going rather
// than failing.
bool remoteInputReady(AgentProcess& self, const std::string& peer) {
  return self.waitForSnapshot([&](const json::Value& s) {
    const json::Value* remote = s.find("remote");
    const json::Value* entry = remote != nullptr ? remote->find(peer) : nullptr;
    return entry != nullptr && entry->find("inputReady")->boolValue();
  });
}

// One key event as B's simulated injector recorded it: the HID usage and whether it was a press.
struct Injected {
  uint16_t usage;
  bool down;
};
// Returns an empty list when the command gets no reply or the reply is not JSON, so a caller that
// polls sees "nothing yet" rather than a failure.
std::vector<Injected> injected(AgentProcess& agent) {
  std::vector<Injected> keys;
  const std::optional<std::string> text = agent.command("injected", "injected ");
  if (!text) return keys;
  const std::optional<json::Value> list = json::parse(*text, nullptr);
  if (!list) return keys;
  for (const json::Value& k : list->asArray()) {
    keys.push_back({static_cast<uint16_t>(k.find("usage")->intValue()), k.find("down")->boolValue()});
  }
  return keys;
}

TEST(AgentEndToEndThreads, TwoAgentsPairWithOneCodeAndShowEachOtherOnline) {
  AgentProcess a("Alpha");
  AgentProcess b("Beta");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  std::string why;
  // Pairing failures carry the reason and both transcripts.
  ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << dumpBoth(a, b);
  const std::optional<json::Value> snap = a.snapshot();
  ASSERT_TRUE(snap);
  const json::Value* row = AgentProcess::peerRow(*snap, b.id());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->find("name")->stringValue(), "Beta");
  EXPECT_TRUE(a.stop());
  EXPECT_TRUE(b.stop());
}

TEST(AgentEndToEndThreads, RestartReconnectsWithoutPairing) {
  AgentProcess a("Alpha");
  AgentProcess b("Beta");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  std::string why;
  ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << dumpBoth(a, b);
  const uint16_t port = b.port();
  const std::string id = b.id();
  ASSERT_TRUE(b.stop());
  // Waiting for Offline first makes the later Online a fresh connection rather than the link that
  // was already up.
  ASSERT_TRUE(a.waitForSnapshot([&](const json::Value& s) { return AgentProcess::peerState(s, id) == "Offline"; }))
      << dumpBoth(a, b);
  // B restarts on its old port, so the address A stored for it still reaches it.
  ASSERT_TRUE(b.start({}, port)) << b.transcript();
  EXPECT_EQ(b.id(), id);  // the same identity from the data folder
  // No pairing window is open on either side now.
  EXPECT_TRUE(a.waitForSnapshot([&](const json::Value& s) { return AgentProcess::peerState(s, id) == "Online"; }))
      << dumpBoth(a, b);
  EXPECT_TRUE(b.waitForSnapshot([&](const json::Value& s) { return AgentProcess::peerState(s, a.id()) == "Online"; }))
      << dumpBoth(a, b);
}

TEST(AgentEndToEndThreads, HotkeyMovesInputAndAKilledControllerLeavesNoKeyDown) {
  AgentProcess a("Alpha");
  AgentProcess b("Beta");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  std::string why;
  ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << dumpBoth(a, b);
  ASSERT_TRUE(remoteInputReady(a, b.id())) << dumpBoth(a, b);

  // Ctrl+Alt+Right, the next-computer hotkey.
  a.command("key 0xE0 down", "ok key ");
  a.command("key 0xE2 down", "ok key ");
  // With Ctrl and Alt held, Right is the hotkey, so the agent keeps it from the local machine;
  // only this key's reply is checked.
  EXPECT_EQ(a.command("key 0x4F down", "ok key "), "swallowed");
  a.command("key 0x4F up", "ok key ");
  a.command("key 0xE2 up", "ok key ");
  a.command("key 0xE0 up", "ok key ");
  // State "remote" with focus on B means A's input now goes to B.
  ASSERT_TRUE(a.waitForSnapshot([&](const json::Value& s) {
    const json::Value* router = s.find("router");
    return router->find("state")->stringValue() == "remote" && router->find("focus")->stringValue() == b.id();
  })) << dumpBoth(a, b);

  // A chord on A: Shift held, then A pressed; both reach B.
  EXPECT_EQ(a.command("key 0xE1 down", "ok key "), "swallowed");
  EXPECT_EQ(a.command("key 0x04 down", "ok key "), "swallowed");
  // Polls B's injected keys every 100 ms until usage 0x04 shows up as a press.
  const bool arrived = waitFor(
      [&] {
        for (const Injected& k : injected(b)) {
          if (k.usage == 0x04 && k.down) return true;
        }
        return false;
      },
      kOutcomeWait, std::chrono::milliseconds(100));
  ASSERT_TRUE(arrived) << dumpBoth(a, b);

  // Killed rather than stopped, so any key release on B has to come from B itself once the link
  // drops.
  a.kill();
  // B lets go of every key it injected once the controller is gone.
  const bool released = waitFor(
      [&] {
        const std::vector<Injected> keys = injected(b);
        std::set<uint16_t> held;
        for (const Injected& k : keys) {
          if (k.down) {
            held.insert(k.usage);
          } else {
            held.erase(k.usage);
          }
        }
        return held.empty() && !keys.empty();
      },
      kOutcomeWait, std::chrono::milliseconds(100));
  EXPECT_TRUE(released) << dumpBoth(a, b);
}

TEST(AgentEndToEndThreads, ClipboardTextAndImageReachThePeer) {
  AgentProcess a("Alpha");
  AgentProcess b("Beta");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  std::string why;
  ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << dumpBoth(a, b);
  // Both sides must enable clipboard sharing with images before the copies below.
  ASSERT_TRUE(a.command("clipboard on images", "ok clipboard"));
  ASSERT_TRUE(b.command("clipboard on images", "ok clipboard"));

  ASSERT_EQ(a.command("copy-text hello from Alpha", "ok copy-text"), "");
  const bool textArrived = waitFor([&] { return b.command("paste", "paste ") == "text hello from Alpha"; },
                                   kOutcomeWait, std::chrono::milliseconds(100));
  EXPECT_TRUE(textArrived) << dumpBoth(a, b);

  // 160 x 160 RGBA: 102400 bytes of pixels.
  const std::optional<std::string> digest = a.command("copy-image 160 160", "ok copy-image ");
  ASSERT_TRUE(digest && digest->size() == 64) << (digest ? *digest : "none");
  std::string last;
  const bool imageArrived = waitFor(
      [&] {
        last = b.command("paste", "paste ").value_or("");
        // The expected size is 8 bytes more than the pixels: 8 + 160 * 160 * 4 = 102408.
        return last == "image " + *digest + " " + std::to_string(8 + 160 * 160 * 4);
      },
      kOutcomeWait, std::chrono::milliseconds(100));
  EXPECT_TRUE(imageArrived) << last << "\n" << dumpBoth(a, b);
}

TEST(AgentEndToEndThreads, SceneRunsToActive) {
  AgentProcess a("Alpha");
  AgentProcess b("Beta");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  std::string why;
  ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << dumpBoth(a, b);
  ASSERT_TRUE(remoteInputReady(a, b.id())) << dumpBoth(a, b);
  // Saves scene s1, named Desk, aimed at B; then runs it.
  ASSERT_EQ(a.command("scene-save s1 Desk " + b.id(), "ok scene-save"), "");
  ASSERT_EQ(a.command("scene s1", "ok scene"), "");
  // The log line as echoed (its quotes escaped as in the JSON log), and the
  // result in the snapshot.
  EXPECT_TRUE(a.process().waitForLine("scene: Scene \\\"Desk\\\" active", kOutcomeWait))
      << dumpBoth(a, b);
  // The snapshot holds the same text as the log line, without the escaping.
  EXPECT_TRUE(a.waitForSnapshot([](const json::Value& s) {
    return s.find("lastScene")->asString("") == "Scene \"Desk\" active";
  })) << dumpBoth(a, b);
  // Running the scene moved the router's focus to B.
  EXPECT_TRUE(a.waitForSnapshot([&](const json::Value& s) {
    return s.find("router")->find("focus")->stringValue() == b.id();
  })) << dumpBoth(a, b);
}

TEST(AgentEndToEndThreads, SlowAudioSelectLeavesBothPeersOnline) {
  AgentProcess a("Alpha");
  AgentProcess b("Beta");
  TempDir audioDir;
  const std::filesystem::path audio = audioDir / "audio.json";
  // B's simulated audio has two outputs with "spk" as the default; the delay_ms setting is what
  // makes the change slow.
  writeText(audio, R"({"endpoints": [
      {"id": "spk", "name": "Speakers", "output": true},
      {"id": "hdmi", "name": "DELL U2720Q", "output": true}],
    "defaults": {"output": {"console": "spk"}},
    "child": {"delay_ms": 3000}})");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start({"--sim-audio", audio.string()}));
  std::string why;
  ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << dumpBoth(a, b);

  // A asks B to make its output whose name contains "DELL" the default.
  ASSERT_EQ(a.command("audio-select " + b.id() + " DELL", "ok audio-select"), "");
  // For 5 seconds, longer than the 3000 ms delay, every 200 ms poll must show each agent Online in
  // the other's snapshot.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    const std::optional<json::Value> sa = a.snapshot();
    const std::optional<json::Value> sb = b.snapshot();
    ASSERT_TRUE(sa && sb);
    ASSERT_EQ(AgentProcess::peerState(*sa, b.id()), "Online") << dumpBoth(a, b);
    ASSERT_EQ(AgentProcess::peerState(*sb, a.id()), "Online") << dumpBoth(a, b);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The change itself went through.
  EXPECT_TRUE(b.waitForSnapshot([](const json::Value& s) {
    for (const json::Value& d : s.find("audio")->asArray()) {
      if (d.find("id")->stringValue() == "hdmi" && d.find("default")->boolValue()) return true;
    }
    return false;
  })) << dumpBoth(a, b);
  const std::string all = dumpBoth(a, b);
  // Neither transcript may show a heartbeat timeout, even one that recovered before a poll.
  EXPECT_EQ(all.find("heartbeat timeout"), std::string::npos) << all;
}

}  // namespace
}  // namespace zorvane::test
