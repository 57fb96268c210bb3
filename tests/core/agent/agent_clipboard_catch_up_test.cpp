// Clipboard items between two agents, each a zv_agent process with a
// simulated clipboard, when one of them restarts, switches sync off and on,
// or loses its link for a while: the copy made afterwards, or the one it
// missed, still reaches the other computer.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/agent/agent_process.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json_value.h"

// A namespace of its own: this file is compiled in one batch with other
// agent tests, whose helpers have the same names.
namespace zorvane::test::clipboard_catch_up {
namespace {

using std::chrono::milliseconds;

std::string dumpBoth(AgentProcess& a, AgentProcess& b) {
  return "--- " + a.name() + " ---\n" + a.transcript() + "\n--- " + b.name() + " ---\n" + b.transcript();
}

// Polls "paste" until it shows `text` (an item takes one 300 ms poll and a
// round trip over loopback). The last paste on failure.
std::string waitForPaste(AgentProcess& agent, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kOutcomeWait;
  std::string last;
  for (;;) {
    last = agent.command("paste", "paste ").value_or("");
    if (last == "text " + text || std::chrono::steady_clock::now() > deadline) return last;
    std::this_thread::sleep_for(milliseconds(100));
  }
}

int64_t clipboardCount(AgentProcess& agent, const char* field) {
  const std::optional<json::Value> snap = agent.snapshot();
  const json::Value* clip = snap ? snap->find("clipboard") : nullptr;
  const json::Value* value = clip != nullptr ? clip->find(field) : nullptr;
  return value != nullptr ? value->intValue() : -1;
}

bool online(AgentProcess& self, AgentProcess& peer) {
  return self.waitForSnapshot(
      [&](const json::Value& s) { return AgentProcess::peerState(s, peer.id()) == "Online"; });
}

bool offline(AgentProcess& self, AgentProcess& peer) {
  return self.waitForSnapshot(
      [&](const json::Value& s) { return AgentProcess::peerState(s, peer.id()) != "Online"; });
}

// Copies on `from` and waits until `from` has handed the item to the link
// (its sent count moved), plus a moment for the peer to have read it.
bool copyAndSend(AgentProcess& from, const std::string& text) {
  const int64_t before = clipboardCount(from, "sent");
  if (from.command("copy-text " + text, "ok copy-text") != "") return false;
  const bool sent = from.waitForSnapshot([&](const json::Value& s) {
    return s.find("clipboard")->find("sent")->intValue() > before;
  }, kOutcomeWait);
  std::this_thread::sleep_for(milliseconds(300));
  return sent;
}

// Stops the agent and starts it again on the same data folder and port;
// true once both see each other online again.
bool restart(AgentProcess& agent, AgentProcess& peer) {
  const uint16_t port = agent.port();
  if (!agent.stop() || !offline(peer, agent)) return false;
  if (!agent.start({}, port)) return false;
  return online(agent, peer) && online(peer, agent);
}

class AgentClipboardEndToEndThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    std::string why;
    ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << dumpBoth(a, b);
    ASSERT_TRUE(a.command("clipboard on", "ok clipboard"));
    ASSERT_TRUE(b.command("clipboard on", "ok clipboard"));
  }

  AgentProcess a{"Alpha"};
  AgentProcess b{"Beta"};
};

TEST_F(AgentClipboardEndToEndThreads, ACopyMadeAfterARestartReachesThePeerBothWays) {
  // Several copies first, so that the count each program had reached is
  // well above where a new run starts.
  for (const char* text : {"a1", "a2", "a3"}) {
    ASSERT_EQ(a.command(std::string("copy-text ") + text, "ok copy-text"), "");
    ASSERT_EQ(waitForPaste(b, text), std::string("text ") + text) << dumpBoth(a, b);
  }
  ASSERT_TRUE(restart(a, b)) << dumpBoth(a, b);
  ASSERT_EQ(a.command("copy-text after Alpha restarted", "ok copy-text"), "");
  EXPECT_EQ(waitForPaste(b, "after Alpha restarted"), "text after Alpha restarted") << dumpBoth(a, b);

  for (const char* text : {"b1", "b2", "b3"}) {
    ASSERT_EQ(b.command(std::string("copy-text ") + text, "ok copy-text"), "");
    ASSERT_EQ(waitForPaste(a, text), std::string("text ") + text) << dumpBoth(a, b);
  }
  ASSERT_TRUE(restart(b, a)) << dumpBoth(a, b);
  ASSERT_EQ(b.command("copy-text after Beta restarted", "ok copy-text"), "");
  EXPECT_EQ(waitForPaste(a, "after Beta restarted"), "text after Beta restarted") << dumpBoth(a, b);
}

TEST_F(AgentClipboardEndToEndThreads, ACopyMadeWhileThePeersSyncWasOffArrivesWhenItComesOn) {
  ASSERT_TRUE(b.command("clipboard off", "ok clipboard"));
  ASSERT_TRUE(copyAndSend(a, "while Beta was off")) << dumpBoth(a, b);
  EXPECT_EQ(b.command("paste", "paste "), "none");
  ASSERT_TRUE(b.command("clipboard on", "ok clipboard"));
  EXPECT_EQ(waitForPaste(b, "while Beta was off"), "text while Beta was off") << dumpBoth(a, b);

  // The other way round: Alpha's sync is off while Beta copies.
  ASSERT_TRUE(a.command("clipboard off", "ok clipboard"));
  ASSERT_TRUE(copyAndSend(b, "while Alpha was off")) << dumpBoth(a, b);
  ASSERT_TRUE(a.command("clipboard on", "ok clipboard"));
  EXPECT_EQ(waitForPaste(a, "while Alpha was off"), "text while Alpha was off") << dumpBoth(a, b);
}

TEST_F(AgentClipboardEndToEndThreads, ACopyMissedBeforeALinkDroppedArrivesWhenThePeerIsBack) {
  ASSERT_TRUE(b.command("clipboard off", "ok clipboard"));
  ASSERT_TRUE(copyAndSend(a, "missed by Beta")) << dumpBoth(a, b);
  // Alpha stops answering (the process is frozen) until Beta gives up on the
  // link; Beta's sync comes on meanwhile; then Alpha runs on and the two
  // connect again, neither having restarted.
  a.process().signal(SIGSTOP);
  const bool beta = offline(b, a) && b.command("clipboard on", "ok clipboard").has_value();
  a.process().signal(SIGCONT);
  ASSERT_TRUE(beta) << dumpBoth(a, b);
  ASSERT_TRUE(online(a, b) && online(b, a)) << dumpBoth(a, b);
  EXPECT_EQ(waitForPaste(b, "missed by Beta"), "text missed by Beta") << dumpBoth(a, b);
}

}  // namespace
}  // namespace zorvane::test::clipboard_catch_up
