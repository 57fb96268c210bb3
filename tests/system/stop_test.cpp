// A computer stopped the way a desktop session or a person at a terminal
// stops it (SIGTERM): it closes its link in order, so its peer shows it
// offline at once rather than after a silence; it ends with its child
// processes and its stores intact; and when it starts again the two are
// online again at once, without pairing.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "tests/support/agent_log.h"
#include "tests/support/process/process_table.h"
#include "tests/support/system/flows.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_clock.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

std::vector<AgentLogEntry> logOf(const Computer& pc) { return readAgentLog(pc.dataDir() / "logs" / "agent.jsonl"); }

// What a computer logged after its first `seen` entries. Found by order, not
// by the stamps: the machine's clock may be set while the test runs.
std::vector<AgentLogEntry> loggedAfter(const Computer& pc, std::size_t seen) {
  std::vector<AgentLogEntry> entries = logOf(pc);
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(std::min(seen, entries.size())));
  return entries;
}

using SystemStop = TwoComputers;

TEST_F(SystemStop, SigtermShowsItOfflineAtOnceAndARestartIsOnlineAgainAtOnce) {
  Computer& a = pc(0);
  Computer& b = pc(1);
  ASSERT_TRUE(startPairedAndOnline(a, b));
  const std::vector<pid_t> children = b.programChildren();
  const std::string peersBefore = readText(b.dataDir() / "peers.json");

  const std::int64_t sentMs = logClockMs();
  const std::size_t seenOnA = logOf(a).size();
  const std::size_t seenOnB = logOf(b).size();
  b.signal(SIGTERM);
  EXPECT_TRUE(showsOffline(a, b, kOutcomeWait));
  const std::optional<int> code = b.waitForEnd(kOutcomeWait);
  EXPECT_EQ(code, std::optional<int>(0)) << "not ended as Quit ends it (signal " << b.endSignal() << ")";
  for (pid_t child : children) {
    EXPECT_TRUE(waitFor([&] { return processEnded(child); }, kOutcomeWait)) << "child process " << child << " still runs";
  }
  // Offline at once: A's session ended because B closed it, not because B
  // fell silent (a heartbeat timeout would also show it offline, later).
  const std::optional<AgentLogEntry> ended =
      findLogged(loggedAfter(a, seenOnA), "session with " + b.name() + " ended: ");
  ASSERT_TRUE(ended) << a.agentLog();
  const std::string reason = ended->message.substr(("session with " + b.name() + " ended: ").size());
  EXPECT_TRUE(reason == "peer closed the connection" || reason.rfind("read: ", 0) == 0)
      << "the session ended otherwise than by B's close: " << reason;
  if (const std::optional<AgentLogEntry> stopped = findLogged(loggedAfter(b, seenOnB), "agent stopped")) {
    std::printf("SIGTERM: %s's session ended on %s %lld ms after the signal; %s's agent stopped after %lld ms\n",
                b.name().c_str(), a.name().c_str(), static_cast<long long>(ended->tMs - sentMs), b.name().c_str(),
                static_cast<long long>(stopped->tMs - sentMs));
  } else {
    ADD_FAILURE() << "B's log has no \"agent stopped\" after the signal:\n" << b.agentLog();
  }
  // What was stored stays: the pairing, the settings.
  EXPECT_EQ(readText(b.dataDir() / "peers.json"), peersBefore);
  EXPECT_NE(readText(b.dataDir() / "config.json").find("\"PC B\""), std::string::npos);

  const std::size_t seenBeforeRestart = logOf(b).size();
  const std::chrono::nanoseconds clockBefore = wallClockOffset();
  ASSERT_TRUE(b.start()) << b.failure();
  EXPECT_TRUE(showsOnline(a, b, kOutcomeWait));
  ASSERT_TRUE(b.openPage("Computers")) << b.failure();
  EXPECT_TRUE(showsOnline(b, a, kOutcomeWait));
  // At once: B dials A as its agent starts, whatever A's back-off from the
  // failed dials while B was away. Judged by B's own log, from its agent's
  // start to the session with A; the 5 s it takes on a loaded machine at
  // most leaves room below A's longest back-off (30 s), which would show.
  const std::vector<AgentLogEntry> afterRestart = loggedAfter(b, seenBeforeRestart);
  const std::optional<AgentLogEntry> agentStarted = findLogged(afterRestart, "Zorvane agent ");
  const std::optional<AgentLogEntry> connected = findLogged(afterRestart, "connected to " + a.name());
  ASSERT_TRUE(agentStarted && connected) << b.agentLog();
  if (wallClockSetBetween(clockBefore, wallClockOffset())) {
    std::printf("restart: the machine's clock was set meanwhile; the log's stamps can't time the connection\n");
  } else {
    std::printf("restart: %s connected to %s %lld ms after its agent started\n", b.name().c_str(), a.name().c_str(),
                static_cast<long long>(connected->tMs - agentStarted->tMs));
    EXPECT_LE(connected->tMs - agentStarted->tMs, 10000);
  }
  a.keepShot("after_restart");
  b.keepShot("after_restart");
}

}  // namespace
}  // namespace zorvane::test
