// The connection loop in process against zv_mac_peer: the status texts, the
// callbacks it makes, when the link can be used, and the rule that ends the
// program. (The retry pacing of the real program is in
// receiver_program_test.cpp.)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ravozerade/src/program/mac_connection.h"
#include "tests/support/net/net_namespaces.h"
#include "tests/support/receiver/mac_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json_value.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct StatusEntry {
  std::string text;
  Clock::time_point at;
};

// A MacConnection on a network thread of its own, with everything its hooks
// saw. The network thread starts inside `net`'s first namespace when given.
class Receiver {
 public:
  Receiver(std::string host, uint16_t port, const std::vector<std::pair<core::PublicKey, std::string>>& paired,
           const test::NetNamespacePair* net = nullptr)
      : identity_(core::generateKeypair()), peers_(dir_.path()) {
    json::Value list = json::Value::array();
    for (const auto& [key, name] : paired) {
      json::Value entry = json::Value::object();
      entry.set("public_key", core::hexEncode(key));
      entry.set("name", name);
      list.append(std::move(entry));
    }
    json::Value root = json::Value::object();
    root.set("peers", std::move(list));
    test::writeText(dir_ / "peers.json", root.dump(false));
    EXPECT_TRUE(peers_.load());

    ConnectionHooks hooks;
    hooks.onStatus = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      statuses_.push_back({text, Clock::now()});
    };
    hooks.stopUdpAudio = [this] { ++udpStops_; };
    hooks.wakeMainThread = [this] { ++wakes_; };
    connection_ = std::make_unique<MacConnection>(io_, state_, std::move(host), port, identity_, peers_,
                                                  std::move(hooks));
    asio::post(io_, [this] { connection_->connectAttempt(); });
    if (net != nullptr) {
      thread_ = net->startInside(0, [this](bool entered) {
        entered_ = entered;
        io_.run();
      });
    } else {
      entered_ = true;
      thread_ = std::thread([this] { io_.run(); });
    }
  }

  ~Receiver() {
    state_.stop.exchange(true);
    connection_->postCloseLink("test over");
    connection_->postCancelRetry();
    work_.reset();
    thread_.join();
  }

  const core::Keypair& identity() const { return identity_; }
  MacConnection& connection() { return *connection_; }
  ReceiverState& state() { return state_; }
  int udpStops() const { return udpStops_.load(); }
  int wakes() const { return wakes_.load(); }
  bool entered() const { return entered_.load(); }

  std::vector<StatusEntry> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::string lastStatus() {
    std::lock_guard lock(mutex_);
    return statuses_.empty() ? std::string() : statuses_.back().text;
  }
  // Waits until `count` statuses were written.
  bool waitStatuses(std::size_t count, std::chrono::milliseconds timeout = 30s) {
    return test::waitFor([&] { return statuses().size() >= count; }, timeout);
  }
  std::string stateStatus() {
    std::lock_guard lock(state_.mutex);
    return state_.status;
  }

 private:
  test::TempDir dir_;
  core::Keypair identity_;
  core::PeerStore peers_;
  ReceiverState state_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::unique_ptr<MacConnection> connection_;
  std::mutex mutex_;
  std::vector<StatusEntry> statuses_;
  std::atomic<int> udpStops_{0};
  std::atomic<int> wakes_{0};
  std::atomic<bool> entered_{false};
  std::thread thread_;
};

TEST(MacConnectionThreads, StatusFollowsTheLinkAndAnOrderlyCloseAfterAuthenticationQuits) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}});
  EXPECT_EQ(receiver.stateStatus(), "connecting");
  EXPECT_FALSE(receiver.connection().currentLink()) << "nothing before the handshake";

  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  EXPECT_EQ(receiver.lastStatus(), "connected to Studio Mac");
  EXPECT_EQ(receiver.stateStatus(), "connected to Studio Mac");
  EXPECT_TRUE(receiver.state().authenticatedOnce.load());
  EXPECT_TRUE(receiver.connection().currentLink());

  // A reset is a break: UDP audio stops, the status says why, and the link
  // is made again.
  mac.command("close reset");
  ASSERT_TRUE(receiver.waitStatuses(2)) << mac.transcript();
  const std::string broken = receiver.statuses()[1].text;
  EXPECT_EQ(broken.rfind("disconnected: read: ", 0), 0u) << broken;
  EXPECT_EQ(broken.substr(broken.size() - std::string(" (reconnecting)").size()), " (reconnecting)") << broken;
  EXPECT_EQ(receiver.udpStops(), 1);
  EXPECT_FALSE(receiver.connection().currentLink()) << "a closed link is not handed out";
  ASSERT_TRUE(receiver.waitStatuses(3)) << mac.transcript();
  EXPECT_EQ(receiver.statuses()[2].text, "connected to Studio Mac");
  EXPECT_GE(receiver.statuses()[2].at - receiver.statuses()[1].at, 900ms);
  EXPECT_FALSE(receiver.state().quitRequested.load());

  mac.command("close orderly");
  ASSERT_TRUE(test::waitFor([&] { return receiver.state().quitRequested.load(); }, 30s)) << mac.transcript();
  EXPECT_EQ(receiver.wakes(), 1);
  EXPECT_EQ(receiver.udpStops(), 2);
  EXPECT_EQ(receiver.statuses().size(), 3u) << "quitting leaves the status alone: " << receiver.lastStatus();
}

TEST(MacConnectionThreads, PeerWithoutANameShowsItsPeerId) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), ""}});
  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  EXPECT_EQ(receiver.lastStatus(), "connected to " + core::peerIdFromPublicKey(mac.publicKey().data()).substr(0, 8));
}

TEST(MacConnectionThreads, UnpairedMacIsRefusedWithTheLinksReason) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  Receiver receiver("127.0.0.1", mac.port(), {{core::generateKeypair().publicKey, "Other"}});
  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  EXPECT_EQ(receiver.lastStatus(), "disconnected: not a paired computer (reconnecting)");
  EXPECT_FALSE(receiver.state().authenticatedOnce.load());
  EXPECT_FALSE(receiver.connection().currentLink());
}

TEST(MacConnectionThreads, RefusedConnectWaitsForTheMac) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({"--not-listening"})) << mac.transcript();
  Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}});
  ASSERT_TRUE(receiver.waitStatuses(3)) << mac.transcript();
  for (const StatusEntry& s : receiver.statuses()) EXPECT_EQ(s.text, "waiting for the Mac (Connection refused)");
  const auto statuses = receiver.statuses();
  EXPECT_GE(statuses[2].at - statuses[1].at, 230ms);
  EXPECT_EQ(receiver.udpStops(), 0) << "no link was made, so none closed";
}

TEST(MacConnectionThreads, HostThatDoesNotResolveIsRetriedEverySecond) {
  std::string reason;
  bool skip = false;
  auto net = test::NetNamespacePair::create(reason, skip);
  if (!net && skip) GTEST_SKIP() << reason;
  ASSERT_TRUE(net) << reason;
  // Inside a namespace with only loopback the lookup fails at once and
  // never leaves the machine.
  Receiver receiver("zv-receiver-test.invalid", 47805, {}, net.get());
  ASSERT_TRUE(test::waitFor([&] { return receiver.entered(); }, 10s));
  ASSERT_TRUE(receiver.waitStatuses(2, 60s));
  const auto statuses = receiver.statuses();
  for (const StatusEntry& s : statuses) EXPECT_EQ(s.text, "cannot resolve zv-receiver-test.invalid");
  EXPECT_GE(statuses[1].at - statuses[0].at, 900ms);
}

TEST(MacConnectionThreads, NoAttemptOnceStopIsSet) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  ReceiverState state;
  state.stop.exchange(true);
  asio::io_context io;
  core::Keypair identity = core::generateKeypair();
  test::TempDir dir;
  core::PeerStore peers(dir.path());
  MacConnection connection(io, state, "127.0.0.1", mac.port(), identity, peers, {});
  connection.connectAttempt();
  EXPECT_EQ(io.run_for(300ms), 0u) << "nothing was started";
  EXPECT_FALSE(mac.waitEvent("connected", 300ms));
}

}  // namespace
}  // namespace zorvane::ravozerade
