// Dial targets: back-off, pruning, merging, covering, seeding from the
// store, and redialling after a session ends.

#include <gtest/gtest.h>

#include <poll.h>

#include "zorvane/core/asio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/net/tcp_table.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using core::PeerState;
using Clock = std::chrono::steady_clock;

// Accepts every connection on 127.0.0.1 and closes it at once, recording when:
// each dial of a target pointing here is one failed attempt. The kernel
// takes a connection in before this thread looks; on a loaded machine the
// look can come late, so each attempt also keeps the last look that found
// nothing (wall ms): the connection came after it.
class SlammingListener {
 public:
  SlammingListener() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    acceptor_.non_blocking(true);
    thread_ = std::thread([this] { run(); });
  }
  ~SlammingListener() {
    done_ = true;
    thread_.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::vector<Clock::time_point> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  std::vector<int64_t> notYetMs() const {
    std::lock_guard lock(mutex_);
    return notYetMs_;
  }

 private:
  void run() {
    int64_t notYet = core::unixTimeMs();
    while (!done_) {
      const int64_t looked = core::unixTimeMs();
      pollfd pfd{acceptor_.native_handle(), POLLIN, 0};
      if (::poll(&pfd, 1, 0) <= 0) {
        notYet = looked;
        std::this_thread::sleep_for(2ms);
        continue;
      }
      std::error_code ec;
      asio::ip::tcp::socket socket = acceptor_.accept(ec);
      if (ec) continue;
      {
        std::lock_guard lock(mutex_);
        attempts_.push_back(Clock::now());
        notYetMs_.push_back(notYet);
      }
      socket.close(ec);
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> attempts_;
  std::vector<int64_t> notYetMs_;
  std::thread thread_;
};

// When a logged the end of each of its dials to the listener on this port
// (wall ms): a failure, from which the next wait is counted.
std::vector<int64_t> dialFailures(const LogWatch& logs, uint16_t port) {
  std::vector<int64_t> times;
  for (const core::LogEntry& e : logs.entries("peer")) {
    if (e.message.rfind("connection 127.0.0.1:" + std::to_string(port) + " closed: ", 0) == 0) times.push_back(e.tMs);
  }
  return times;
}

TEST(PeerDial, FailuresBackOffAndDiscoveryTargetsAreDroppedAfterThree) {
  LogWatch logs;
  SlammingListener kept, discovered;
  PeerNode a("alpha");
  ASSERT_TRUE(a.start());
  // Same host and port twice: one target, keep wins.
  a.manager().addDialTarget("127.0.0.1", kept.port(), false);
  a.manager().addDialTarget("127.0.0.1", kept.port(), true);
  a.manager().addDialTarget("127.0.0.1", discovered.port(), false);

  // The schedule itself takes 3.5 s.
  ASSERT_TRUE(waitFor([&] { return dialFailures(logs, kept.port()).size() >= 4; }, 4s + kOutcomeWait))
      << logs.dump();
  const std::vector<int64_t> times = dialFailures(logs, kept.port());
  const std::vector<int64_t> dialled = kept.notYetMs();
  ASSERT_GE(dialled.size(), 4u);
  // Each wait doubles from 500 ms, counted from the failure (logged a moment
  // after the wait began) and rounded up to the next 100 ms tick. Timed by a's
  // own log, to the next failure (never sooner) and to the next dial's
  // arrival at the listener (never much later: the tick, and up to a second
  // for a network thread that a loaded machine ran late). A doubled schedule
  // still fails at its 4 s wait.
  const int64_t expected[] = {500, 1000, 2000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(times[i + 1] - times[i], expected[i] - 20) << "gap " << i;
    EXPECT_LE(dialled[i + 1] - times[i], expected[i] + 100 + 1000) << "gap " << i;
  }
  // The discovery target had the same schedule; its third failure removed it.
  ASSERT_TRUE(waitFor([&] { return discovered.attempts().size() >= 3; }, kOutcomeWait));
  ASSERT_EQ(discovered.attempts().size(), 3u);
  // Its next dial would have come 2 s after the third.
  ASSERT_TRUE(waitFor([&] { return Clock::now() > discovered.attempts()[2] + 2400ms; }, kOutcomeWait));
  EXPECT_EQ(discovered.attempts().size(), 3u);
  EXPECT_LE(kept.attempts().size(), 5u);
}

TEST(PeerDial, RefusedConnectIsADebugLineWithAnEmptyAddress) {
  LogWatch logs;
  // A port bound without listening refuses every connection, and while it is
  // held no other socket (another test's listener, this node's own) can get
  // it: a port merely closed again could be handed out at once.
  asio::io_context io;
  asio::ip::tcp::socket holder(io);
  asio::error_code error;
  holder.open(asio::ip::tcp::v4(), error);
  holder.bind({asio::ip::address_v4::loopback(), 0}, error);
  ASSERT_FALSE(error) << error.message();
  const uint16_t refusingPort = holder.local_endpoint(error).port();

  PeerNode a("alpha");
  ASSERT_TRUE(a.start());
  a.manager().addDialTarget("127.0.0.1", refusingPort, true);
  ASSERT_TRUE(logs.waitFor("connection  closed: connect: ", kOutcomeWait, "peer")) << logs.dump();
  EXPECT_EQ(logs.find("connection  closed: connect: ")->level, core::LogLevel::Debug);
  // One reading of the log: a dial refused between two readings would be
  // counted by one and not the other.
  for (const core::LogEntry& e : logs.entries()) {
    if (e.message.find("closed: ") == std::string::npos) continue;
    EXPECT_NE(e.message.find("closed: connect: "), std::string::npos)
        << "every dial must have been refused\n" << logs.dump();
  }
}

TEST(PeerDial, RegisteredSessionCoversTheTargetCarryingItsPeerId) {
  SlammingListener stale;
  PeerNode a("alpha"), b("beta");
  // a remembers b at an address where b no longer answers.
  a.trust(b, "127.0.0.1:" + std::to_string(stale.port()));
  b.trust(a);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(waitFor([&] { return !stale.attempts().empty(); }, kOutcomeWait));
  b.manager().addDialTarget("127.0.0.1", a.port(), true);
  ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online));
  const std::vector<Clock::time_point> attemptsWhenOnline = stale.attempts();
  // Without the cover the stale target would be tried again once its wait
  // had passed: 250 ms doubled by each failure, 5 s at most, then the tick.
  // A loaded machine may have brought b online only after several failures,
  // so the watch lasts as long as the wait has grown.
  const std::chrono::milliseconds wait =
      std::min<std::chrono::milliseconds>(250ms * (1 << std::min<std::size_t>(attemptsWhenOnline.size(), 5)), 5000ms);
  std::this_thread::sleep_until(attemptsWhenOnline.back() + wait + 100ms + 500ms);
  EXPECT_EQ(stale.attempts().size(), attemptsWhenOnline.size());
}

TEST(PeerDial, StoredMappedAddressIsDialledAtStartAndItsPlainFormIsTheSameTarget) {
  // A peer that once dialled in is stored with the address the dual-stack
  // listener saw (::ffff:a.b.c.d); discovery later names it as a.b.c.d.
  LogWatch logs;
  PeerNode a("alpha"), b("beta");
  b.trust(a);
  ASSERT_TRUE(b.start());
  a.trust(b, "::ffff:127.0.0.1:" + std::to_string(b.port()));
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online)) << logs.dump();
  ASSERT_TRUE(b.waitForState(a.id(), PeerState::Online)) << logs.dump();
  EXPECT_EQ(a.status(b.id())->address, "127.0.0.1:" + std::to_string(b.port()));
  ASSERT_TRUE(waitFor([&] { return countTcpSockets(b.port(), true) == 2u; }, kOutcomeWait));

  const std::size_t before = countTcpSockets(b.port());
  a.manager().addDialTarget("127.0.0.1", b.port(), false);
  std::this_thread::sleep_for(600ms);  // six ticks: a second target would have dialled
  // A dial leaves its socket in the table (TIME_WAIT) for a minute, so it can
  // only add to the count; entries of other tests' connections on a port of
  // the same number may leave it meanwhile.
  EXPECT_LE(countTcpSockets(b.port()), before) << "the plain form was dialled as a target of its own";
  EXPECT_TRUE(a.disconnected().empty());
  EXPECT_TRUE(b.disconnected().empty());
}

TEST(PeerDial, PeerIsRedialledRightAfterAHeartbeatTimeout) {
  LogWatch logs;
  PeerNode a("alpha"), b("beta");
  ASSERT_TRUE(startOnlinePair(a, b)) << logs.dump();
  // Other tests' connections that came and went on a port of the same number
  // can show in the table for a moment.
  ASSERT_TRUE(waitFor([&] { return countTcpSockets(b.port(), true) == 2u; }, kOutcomeWait));

  // Freeze b's network thread, as a stopped process would be: no reads, no
  // Pings. The thread itself notes when it stops.
  std::promise<void> thaw;
  std::shared_future<void> thawed = thaw.get_future().share();
  std::atomic<int64_t> frozenAtMs{0};
  asio::post(b.io(), [thawed, &frozenAtMs] {
    frozenAtMs = core::unixTimeMs();
    thawed.wait();
  });
  const std::string ended = "session with beta ended: heartbeat timeout";
  ASSERT_TRUE(logs.waitFor(ended, kOutcomeWait)) << logs.dump();
  // By the threads' own clock readings: 1.5 s of silence, the tick, and up to
  // a second more for a network thread that a loaded machine ran late; a
  // doubled limit (3 s) still fails.
  const int64_t timedOutAtMs = logs.find(ended)->tMs;
  EXPECT_LE(timedOutAtMs - frozenAtMs.load(), 1500 + 100 + 1000);
  // The kernel completes the new connection even though b is frozen: a
  // redials at its next tick, not after a back-off of seconds. The table is
  // read by this thread, which a loaded machine may run late: the connection
  // came after the last reading that did not show it, and that is what is
  // timed.
  int64_t notYetMs = timedOutAtMs;
  ASSERT_TRUE(waitFor(
      [&] {
        const int64_t looked = core::unixTimeMs();
        if (countTcpSockets(b.port(), true) >= 2) return true;
        notYetMs = std::max(notYetMs, looked);
        return false;
      },
      kOutcomeWait));
  EXPECT_LE(notYetMs - timedOutAtMs, 100 + 1000);
  thaw.set_value();
  ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online, kOutcomeWait)) << logs.dump();
  ASSERT_TRUE(b.waitForState(a.id(), PeerState::Online, kOutcomeWait)) << logs.dump();
  EXPECT_EQ(a.disconnected(), std::vector<std::string>{b.id()});
  // Online shows before the connect callback of the new session has run.
  EXPECT_TRUE(waitFor([&] { return a.connected().size() == 2u; }, kOutcomeWait)) << a.connected().size();
}

}  // namespace
}  // namespace zorvane::test
