// Dial targets: back-off, pruning, merging, covering, seeding from the
// store, and redialling after a session ends.

#include <gtest/gtest.h>

#include <poll.h>

#include "zorvane/core/asio.h"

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
// each dial of a target pointing here is one failed attempt.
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

 private:
  void run() {
    while (!done_) {
      pollfd pfd{acceptor_.native_handle(), POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      std::error_code ec;
      asio::ip::tcp::socket socket = acceptor_.accept(ec);
      if (ec) continue;
      {
        std::lock_guard lock(mutex_);
        attempts_.push_back(Clock::now());
      }
      socket.close(ec);
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> attempts_;
  std::thread thread_;
};

TEST(PeerDial, FailuresBackOffAndDiscoveryTargetsAreDroppedAfterThree) {
  SlammingListener kept, discovered;
  PeerNode a("alpha");
  ASSERT_TRUE(a.start());
  // Same host and port twice: one target, keep wins.
  a.manager().addDialTarget("127.0.0.1", kept.port(), false);
  a.manager().addDialTarget("127.0.0.1", kept.port(), true);
  a.manager().addDialTarget("127.0.0.1", discovered.port(), false);

  ASSERT_TRUE(waitFor([&] { return kept.attempts().size() >= 4; }, 6s));
  const auto times = kept.attempts();
  // Each wait doubles from 500 ms, rounded up to the next 100 ms tick.
  const std::chrono::milliseconds expected[] = {500ms, 1000ms, 2000ms};
  for (int i = 0; i < 3; ++i) {
    const auto gap = times[i + 1] - times[i];
    EXPECT_GE(gap, expected[i] - 20ms) << "gap " << i;
    EXPECT_LE(gap, expected[i] + 350ms) << "gap " << i;
  }
  // The discovery target had the same schedule; its third failure removed it.
  ASSERT_EQ(discovered.attempts().size(), 3u);
  ASSERT_TRUE(waitFor([&] { return Clock::now() > discovered.attempts()[2] + 2400ms; }, 3s));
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
  ASSERT_TRUE(logs.waitFor("connection  closed: connect: ", 10s, "peer")) << logs.dump();
  EXPECT_EQ(logs.find("connection  closed: connect: ")->level, core::LogLevel::Debug);
  EXPECT_EQ(logs.count("closed: connect: "), logs.count("closed: "))
      << "every dial must have been refused\n" << logs.dump();
}

TEST(PeerDial, RegisteredSessionCoversTheTargetCarryingItsPeerId) {
  SlammingListener stale;
  PeerNode a("alpha"), b("beta");
  // a remembers b at an address where b no longer answers.
  a.trust(b, "127.0.0.1:" + std::to_string(stale.port()));
  b.trust(a);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(waitFor([&] { return !stale.attempts().empty(); }, 2s));
  b.manager().addDialTarget("127.0.0.1", a.port(), true);
  ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online));
  const std::size_t attemptsWhenOnline = stale.attempts().size();
  // Without the cover the stale target would be tried again within 1 s.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(stale.attempts().size(), attemptsWhenOnline);
  EXPECT_LE(attemptsWhenOnline, 2u);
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
  ASSERT_TRUE(waitFor([&] { return countTcpSockets(b.port(), true) == 2u; }, 3s));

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
  ASSERT_TRUE(waitFor([&] { return countTcpSockets(b.port(), true) == 2u; }, 3s));

  // Freeze b's network thread, as a stopped process would be: no reads, no Pings.
  std::promise<void> thaw;
  std::shared_future<void> thawed = thaw.get_future().share();
  asio::post(b.io(), [thawed] { thawed.wait(); });
  const auto frozenAt = Clock::now();
  ASSERT_TRUE(logs.waitFor("session with beta ended: heartbeat timeout", 3s)) << logs.dump();
  const auto timedOutAt = Clock::now();
  EXPECT_LE(timedOutAt - frozenAt, 1500ms + 100ms + 400ms);
  // The kernel completes the new connection even though b is frozen.
  ASSERT_TRUE(waitFor([&] { return countTcpSockets(b.port(), true) >= 2; }, 1s));
  EXPECT_LE(Clock::now() - timedOutAt, 300ms);
  thaw.set_value();
  ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online, 3s)) << logs.dump();
  ASSERT_TRUE(b.waitForState(a.id(), PeerState::Online, 3s)) << logs.dump();
  EXPECT_EQ(a.disconnected(), std::vector<std::string>{b.id()});
  // Online shows before the connect callback of the new session has run.
  EXPECT_TRUE(waitFor([&] { return a.connected().size() == 2u; }, 3s)) << a.connected().size();
}

}  // namespace
}  // namespace zorvane::test
