// Two peers in two processes (zv_peer_tool): pairing by command, a stopped
// process ending in "heartbeat timeout", and a killed and restarted process
// coming back Online without a manual dial.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "zorvane/core/asio.h"

#include "tests/support/agent_log.h"
#include "tests/support/process/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// The tool's log, with its own times.
std::filesystem::path logOf(const TempDir& dir) { return dir.path() / "logs" / "agent.jsonl"; }

struct ToolPeer {
  std::string id;
  std::string port;
};

// Starts the tool and reads its "ready <id> <port>" line.
std::optional<ToolPeer> startTool(ChildProcess& child, const TempDir& dir, const std::string& name,
                                  const std::string& port = "0") {
  if (!child.start(ZV_TOOL_zv_peer_tool, {"--data", dir.path().string(), "--name", name, "--port", port})) {
    return std::nullopt;
  }
  auto line = child.waitForReply("ready ", kOutcomeWait);
  if (!line) return std::nullopt;
  std::istringstream in(*line);
  std::string word;
  ToolPeer peer;
  in >> word >> peer.id >> peer.port;
  return peer;
}

TEST(PeerProcesses, PairHeartbeatTimeoutAndReconnectAfterRestart) {
  TempDir dirA, dirB;
  ChildProcess a, b;
  auto pa = startTool(a, dirA, "alpha");
  auto pb = startTool(b, dirB, "beta");
  ASSERT_TRUE(pa && pb) << a.fullTranscript() << b.fullTranscript();

  a.writeLine("pair on");
  b.writeLine("pair on");
  ASSERT_TRUE(a.waitForLine("ok pair", kOutcomeWait));
  ASSERT_TRUE(b.waitForLine("ok pair", kOutcomeWait));
  a.writeLine("dial 127.0.0.1:" + pb->port);
  auto requestOnA = a.waitForLine("pairing " + pb->id, kOutcomeWait);
  auto requestOnB = b.waitForLine("pairing " + pa->id, kOutcomeWait);
  ASSERT_TRUE(requestOnA && requestOnB) << a.fullTranscript() << b.fullTranscript();
  const std::string code = requestOnA->substr(requestOnA->size() - 6);
  EXPECT_EQ(requestOnB->substr(requestOnB->size() - 6), code);
  EXPECT_NE(a.transcript().find("pairing request from " + pb->id.substr(0, 8) + " \xE2\x80\x94 confirm code " +
                                code + " on both computers"),
            std::string::npos)
      << a.fullTranscript();

  b.writeLine("confirm " + pa->id.substr(0, 8) + " yes");
  a.writeLine("confirm " + pb->id.substr(0, 8) + " yes");
  ASSERT_TRUE(a.waitForLine("connected " + pb->id, kOutcomeWait)) << a.fullTranscript();
  ASSERT_TRUE(b.waitForLine("connected " + pa->id, kOutcomeWait)) << b.fullTranscript();
  a.writeLine("send " + pb->id.substr(0, 8) + " Status");
  ASSERT_TRUE(b.waitForLine("message " + pa->id + " Status 1", kOutcomeWait)) << b.fullTranscript();

  // A stopped process answers nothing: the other side gives up after 1.5 s.
  // Timed by a's own log, from a moment after the stop.
  b.signal(SIGSTOP);
  const int64_t stoppedAtMs = logClockMs();
  const std::string ended = "session with beta ended: heartbeat timeout";
  ASSERT_TRUE(a.waitForLine(ended, kOutcomeWait)) << a.fullTranscript();
  std::optional<AgentLogEntry> endedAt;
  ASSERT_TRUE(waitFor([&] { return (endedAt = findLogged(readAgentLog(logOf(dirA)), ended)).has_value(); },
                      kOutcomeWait));
  // a last heard b at most a Ping (500 ms) before the stop: 1.5 s from then,
  // the tick, and 0.8 s for a loaded machine to run a. A doubled limit would
  // end it 2.5 s after the stop at the soonest.
  EXPECT_LE(endedAt->tMs - stoppedAtMs, 1500 + 100 + 800);
  EXPECT_TRUE(a.waitForLine("disconnected " + pb->id, kOutcomeWait));

  // Killed and restarted on the same port and data folder: no manual dial.
  b.signal(SIGKILL);
  b.wait(kOutcomeWait);
  const int64_t killedAtMs = logClockMs();
  // While b is down its port is free, and another test's listener could take
  // it. A socket bound there without listening keeps it ours: a's dials are
  // refused as by a dead port, and b2 (address reuse on both) listens beside it.
  asio::io_context io;
  asio::ip::tcp::socket holder(io);
  asio::error_code error;
  holder.open(asio::ip::tcp::v4(), error);
  holder.set_option(asio::socket_base::reuse_address(true), error);
  holder.bind({asio::ip::address_v4::loopback(), static_cast<uint16_t>(std::stoi(pb->port))}, error);
  EXPECT_FALSE(error) << error.message();
  ChildProcess b2;
  auto pb2 = startTool(b2, dirB, "beta", pb->port);
  ASSERT_TRUE(pb2) << b2.fullTranscript();
  // Marked once b2 said it listens: time this thread took to read that does
  // not count.
  const int64_t restartedAtMs = logClockMs();
  EXPECT_EQ(pb2->id, pb->id);  // same identity from the same folder
  EXPECT_EQ(pb2->port, pb->port);
  ASSERT_TRUE(a.waitForLine("connected " + pb->id, 5s + kOutcomeWait)) << a.fullTranscript();
  std::optional<AgentLogEntry> back;
  ASSERT_TRUE(waitFor(
      [&] { return (back = findLogged(readAgentLog(logOf(dirA)), "connected to beta", killedAtMs)).has_value(); },
      kOutcomeWait));
  // a's wait between dials has grown to 5 s at most while b was down; then
  // the tick, the handshake, and a second for a loaded machine. By a's log.
  EXPECT_LE(back->tMs - restartedAtMs, 5000 + 100 + 1000);
  ASSERT_TRUE(b2.waitForLine("connected " + pa->id, kOutcomeWait)) << b2.fullTranscript();

  a.writeLine("status");
  auto row = a.waitForLine("peer " + pb->id, kOutcomeWait);
  ASSERT_TRUE(row) << a.fullTranscript();
  EXPECT_NE(row->find(" Online "), std::string::npos) << *row << "\n" << a.fullTranscript() << b2.fullTranscript();

  a.writeLine("quit");
  b2.writeLine("quit");
  EXPECT_TRUE(a.waitForLine("bye", kOutcomeWait));
  EXPECT_EQ(a.wait(kOutcomeWait), 0);
  EXPECT_EQ(b2.wait(kOutcomeWait), 0);
}

TEST(PeerProcesses, ToolRefusesBadCommandsAndOptions) {
  TempDir dir;
  ChildProcess bad;
  ASSERT_TRUE(bad.start(ZV_TOOL_zv_peer_tool, {"--port", "70000"}));
  EXPECT_EQ(bad.wait(kOutcomeWait), 1);

  ChildProcess tool;
  ASSERT_TRUE(startTool(tool, dir, "alpha"));
  for (const char* line : {"frobnicate", "dial nowhere", "send nobody Status", "confirm x maybe", "pair sideways"}) {
    tool.writeLine(line);
    EXPECT_TRUE(tool.waitForLine("error ", kOutcomeWait)) << line;
  }
  tool.writeLine("quit");
  EXPECT_EQ(tool.wait(kOutcomeWait), 0);
}

}  // namespace
}  // namespace zorvane::test
