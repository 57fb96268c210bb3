// Clipboard items between two agents, each a zv_agent process with a
// simulated clipboard, when one of them restarts, switches sync off and on,
// or loses its link for a while: the copy made afterwards, or the one it
// missed, still reaches the other computer, and the copy made last is what
// both hold, also when it was made while a program or its sharing was off.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/agent/agent_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json.h"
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
// true once both see each other online again. whileStopped runs in between.
bool restart(AgentProcess& agent, AgentProcess& peer, const std::function<void()>& whileStopped = {}) {
  const uint16_t port = agent.port();
  if (!agent.stop() || !offline(peer, agent)) return false;
  if (whileStopped) whileStopped();
  if (!agent.start({}, port)) return false;
  return online(agent, peer) && online(peer, agent);
}

// A copy as a person makes one outside the program: the clipboard's file
// written whole (docs/simulated-devices.md, "Clipboard").
void copyInFile(AgentProcess& agent, const std::string& text, int64_t readDelayMs = 0) {
  json::Value content = json::Value::object();
  content.set("text", text);
  if (readDelayMs > 0) content.set("read_delay_ms", readDelayMs);
  writeText(agent.dir() / "clipboard.json.new", content.dump(false));
  std::filesystem::rename(agent.dir() / "clipboard.json.new", agent.dir() / "clipboard.json");
}

// The text the clipboard's file holds (what a paste outside the program
// finds); empty when it holds none.
std::string textInFile(AgentProcess& agent) {
  const std::optional<json::Value> content = json::parse(readText(agent.dir() / "clipboard.json"), nullptr);
  const json::Value* text = content ? content->find("text") : nullptr;
  return text != nullptr ? text->asString("") : std::string();
}

// "paste" shows text on both, and still does a moment later (neither goes
// back to an older item).
::testing::AssertionResult bothHold(AgentProcess& a, AgentProcess& b, const std::string& text) {
  for (AgentProcess* agent : {&a, &b}) {
    const std::string pasted = waitForPaste(*agent, text);
    if (pasted != "text " + text) {
      return ::testing::AssertionFailure() << agent->name() << " holds \"" << pasted.substr(0, 80) << "\"";
    }
  }
  std::this_thread::sleep_for(milliseconds(1000));
  for (AgentProcess* agent : {&a, &b}) {
    const std::string pasted = agent->command("paste", "paste ").value_or("");
    if (pasted != "text " + text) {
      return ::testing::AssertionFailure() << agent->name() << " went on to \"" << pasted.substr(0, 80) << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

class AgentClipboardEndToEndThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Items of a few megabytes are shared here.
    for (AgentProcess* agent : {&a, &b}) {
      std::filesystem::create_directories(agent->dir() / "data");
      writeText(agent->dir() / "data" / "config.json",
                R"({"format": "zorvane-config/1", "clipboard_max_bytes": 8388608})");
    }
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

// The user copies on Beta while Beta's program is not running: once it
// runs again, that copy is what both hold, not the older one Beta held.
TEST_F(AgentClipboardEndToEndThreads, ACopyMadeWhileTheProgramWasStoppedIsWhatBothHoldOnceItRuns) {
  ASSERT_EQ(a.command("copy-text x-older", "ok copy-text"), "");
  ASSERT_EQ(waitForPaste(b, "x-older"), "text x-older") << dumpBoth(a, b);
  ASSERT_TRUE(restart(b, a, [&] { copyInFile(b, "fresh-on-Beta"); })) << dumpBoth(a, b);
  EXPECT_TRUE(bothHold(a, b, "fresh-on-Beta")) << dumpBoth(a, b);
  // And the other way round, Alpha's program stopped.
  ASSERT_TRUE(restart(a, b, [&] { copyInFile(a, "fresh-on-Alpha"); })) << dumpBoth(a, b);
  EXPECT_TRUE(bothHold(a, b, "fresh-on-Alpha")) << dumpBoth(a, b);
}

// The user copies on one computer while its sharing is off, then a little
// later on the other: the later copy is what both hold once sharing is back
// on, at either end.
TEST_F(AgentClipboardEndToEndThreads, ACopyMadeWhileSharingWasOffLosesToALaterCopyMadeElsewhere) {
  for (auto [off, other] : {std::pair{&b, &a}, std::pair{&a, &b}}) {
    SCOPED_TRACE("sharing off on " + off->name());
    const std::string first = "copied first on " + off->name() + " while its sharing was off";
    const std::string later = "copied later on " + other->name();
    ASSERT_TRUE(off->command("clipboard off", "ok clipboard"));
    ASSERT_EQ(off->command("copy-text " + first, "ok copy-text"), "");
    std::this_thread::sleep_for(milliseconds(1000));
    ASSERT_TRUE(copyAndSend(*other, later)) << dumpBoth(a, b);
    ASSERT_TRUE(off->command("clipboard on", "ok clipboard"));
    EXPECT_TRUE(bothHold(a, b, later)) << dumpBoth(a, b);
  }
}

// Both hold a text; Beta copies another, and a moment later the user copies
// the text both held again on Alpha: that copy is the last, whichever
// arrives first, and both hold it. Then the same with the roles turned.
TEST_F(AgentClipboardEndToEndThreads, CopyingTheHeldTextAgainWinsOverThePeersCopyJustBefore) {
  for (auto [again, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    SCOPED_TRACE("copied again on " + again->name());
    const std::string held = "held, copied again on " + again->name();
    ASSERT_EQ(again->command("copy-text " + held, "ok copy-text"), "");
    ASSERT_EQ(waitForPaste(*other, held), "text " + held) << dumpBoth(a, b);
    ASSERT_EQ(other->command("copy-text copied on " + other->name(), "ok copy-text"), "");
    // Far inside the time an item takes to arrive (a 300 ms poll, then the
    // link), and far beyond a clock's millisecond.
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_EQ(again->command("copy-text " + held, "ok copy-text"), "");
    EXPECT_TRUE(bothHold(a, b, held)) << dumpBoth(a, b);
  }
}

// The computer whose id sorts lower finds its place of the item it holds at
// the top of the range in clipboard-state.json when it starts (taken from a
// faulty peer by an earlier version): ignored, so that the copies made
// afterwards on either computer still win, its own included.
TEST_F(AgentClipboardEndToEndThreads, APlaceAtTheTopOfTheRangeInTheStateFileDoesNotStopTheOrder) {
  ASSERT_EQ(a.command("copy-text held", "ok copy-text"), "");
  ASSERT_EQ(waitForPaste(b, "held"), "text held") << dumpBoth(a, b);
  AgentProcess& low = a.id() < b.id() ? a : b;
  AgentProcess& high = &low == &a ? b : a;
  const std::filesystem::path state = low.dir() / "data" / "clipboard-state.json";
  ASSERT_TRUE(restart(low, high, [&] {
    std::optional<json::Value> kept = json::parse(readText(state), nullptr);
    ASSERT_TRUE(kept.has_value()) << readText(state);
    kept->set("sequence", "18446744073709551615");
    writeText(state, kept->dump(true));
  })) << dumpBoth(a, b);
  ASSERT_EQ(high.command("copy-text from " + high.name(), "ok copy-text"), "");
  ASSERT_EQ(waitForPaste(low, "from " + high.name()), "text from " + high.name()) << dumpBoth(a, b);
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(low.command("copy-text from " + low.name(), "ok copy-text"), "");
  EXPECT_TRUE(bothHold(a, b, "from " + low.name())) << dumpBoth(a, b);
}

// A large item's transfer that the link dropped (Beta stopped answering
// while it was on its way) is sent again once the link is back.
TEST_F(AgentClipboardEndToEndThreads, AnItemWhoseTransferTheLinkDroppedArrivesOnceTheLinkIsBack) {
  // Beta holds Alpha's earlier item, so on the new link it has nothing
  // newer to say than what Alpha sent it before.
  ASSERT_EQ(a.command("copy-text earlier", "ok copy-text"), "");
  ASSERT_EQ(waitForPaste(b, "earlier"), "text earlier") << dumpBoth(a, b);
  std::string big(3'000'000, ' ');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  ASSERT_EQ(a.command("copy-text " + big, "ok copy-text"), "");
  b.process().signal(SIGSTOP);
  const bool gone = offline(a, b);
  b.process().signal(SIGCONT);
  ASSERT_TRUE(gone) << dumpBoth(a, b);
  ASSERT_TRUE(online(a, b) && online(b, a)) << dumpBoth(a, b);
  // Read from the file: a paste's reply line would carry the 3 MB each time.
  const auto deadline = std::chrono::steady_clock::now() + kOutcomeWait;
  std::string held;
  while (held != big && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(200));
    held = textInFile(b);
  }
  EXPECT_TRUE(held == big) << "Beta holds " << held.size() << " bytes: \"" << held.substr(0, 80) << "\"\n"
                           << dumpBoth(a, b);
}

// Reading Alpha's clipboard takes longer than the link's heartbeat (the
// program that copied renders its content only when asked): the link is not
// held up by it.
TEST_F(AgentClipboardEndToEndThreads, TheLinkStaysUpWhileAClipboardReadTakesLongerThanTheHeartbeat) {
  copyInFile(a, "slow to render", 2500);
  EXPECT_EQ(waitForPaste(b, "slow to render"), "text slow to render") << dumpBoth(a, b);
  const std::string logs = dumpBoth(a, b);
  EXPECT_EQ(logs.find("heartbeat timeout"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("ended: "), std::string::npos) << logs;
}

}  // namespace
}  // namespace zorvane::test::clipboard_catch_up
