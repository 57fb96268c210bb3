// A computer stopped the way a desktop session or a person at a terminal
// stops it (SIGTERM): its peer shows it offline at once, it ends within 2 s
// with its child processes and its stores intact, and when it starts again
// the two are online again within 5 s without pairing.

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/system/flows.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

bool processGone(pid_t pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

using SystemStop = TwoComputers;

TEST_F(SystemStop, SigtermShowsItOfflineAtOnceAndARestartIsOnlineWithinFiveSeconds) {
  Computer& a = pc(0);
  Computer& b = pc(1);
  ASSERT_TRUE(startPairedAndOnline(a, b));
  const std::vector<pid_t> children = b.programChildren();
  const std::string peersBefore = readText(b.dataDir() / "peers.json");

  const auto sent = Clock::now();
  b.signal(SIGTERM);
  EXPECT_TRUE(showsOffline(a, b, 2s));
  const long long offlineAfter = std::chrono::duration_cast<std::chrono::milliseconds>(a.lastSeenAt() - sent).count();
  EXPECT_LE(offlineAfter, 2000);
  const std::optional<int> code = b.waitForEnd(2s);
  const long long endedAfter = msSince(sent);
  std::printf("SIGTERM: %s shown offline after %lld ms; %s ended after %lld ms\n", b.name().c_str(), offlineAfter,
              b.name().c_str(), endedAfter);
  EXPECT_EQ(code, std::optional<int>(0)) << "not ended as Quit ends it within 2 s (signal " << b.endSignal() << ")";
  for (pid_t child : children) {
    EXPECT_TRUE(waitFor([&] { return processGone(child); }, 2s)) << "child process " << child << " still runs";
  }
  // What was stored stays: the pairing, the settings, the log's last word.
  EXPECT_EQ(readText(b.dataDir() / "peers.json"), peersBefore);
  EXPECT_NE(readText(b.dataDir() / "config.json").find("\"PC B\""), std::string::npos);
  EXPECT_NE(b.agentLog().find("agent stopped"), std::string::npos);

  const auto restarted = Clock::now();
  ASSERT_TRUE(b.start()) << b.failure();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(restarted + 5s - Clock::now());
  EXPECT_TRUE(showsOnline(a, b, std::max(left, 0ms)));
  const long long onlineAfter = std::chrono::duration_cast<std::chrono::milliseconds>(a.lastSeenAt() - restarted).count();
  EXPECT_LE(onlineAfter, 5000);
  std::printf("restart: %s shown online %lld ms after its start\n", b.name().c_str(), onlineAfter);
  ASSERT_TRUE(b.openPage("Computers")) << b.failure();
  EXPECT_TRUE(showsOnline(b, a, 5s));
  a.keepShot("after_restart");
  b.keepShot("after_restart");
}

}  // namespace
}  // namespace zorvane::test
