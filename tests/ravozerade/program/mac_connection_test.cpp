// The connection loop in process against zv_mac_peer: the status texts, the
// callbacks it makes, when the link can be used, the rule that ends the
// program, and the deadlines on a Mac that stalls or vanishes (short ones
// here; the shipped ones run in receiver_program_test.cpp, with the retry
// pacing of the real program).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ravozerade/src/program/mac_connection.h"
#include "ravozerade/src/stream/stream_messages.h"
#include "ravozerade/src/window/stats_overlay.h"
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
  // The overlay's first line at that moment, as the window would draw it.
  std::string overlay;
};

// Whether the calling thread's network namespace has a TCP connection to
// `remotePort` that the system has not ended: one it ends (reset, given up)
// leaves the table at once, before the program has looked at it.
bool systemHoldsConnectionTo(uint16_t remotePort) {
  std::ifstream in("/proc/thread-self/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote;
    if (!(fields >> slot >> local >> remote)) continue;
    const std::size_t colon = remote.find(':');
    if (colon != std::string::npos && std::stoul(remote.substr(colon + 1), nullptr, 16) == remotePort) return true;
  }
  return false;
}

// A MacConnection on a network thread of its own, with everything its hooks
// saw. The network thread starts inside `net`'s first namespace when given.
class Receiver {
 public:
  Receiver(std::string host, uint16_t port, const std::vector<std::pair<core::PublicKey, std::string>>& paired,
           const test::NetNamespacePair* net = nullptr, LinkDeadlines deadlines = {})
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
      const Clock::time_point at = Clock::now();
      std::string overlay = overlayStatusLine();
      std::lock_guard lock(mutex_);
      statuses_.push_back({text, at, std::move(overlay)});
    };
    hooks.stopUdpAudio = [this] { ++udpStops_; };
    hooks.wakeMainThread = [this] { ++wakes_; };
    connection_ = std::make_unique<MacConnection>(io_, state_, std::move(host), port, identity_, peers_,
                                                  std::move(hooks), deadlines);
    // What the window shows until the first attempt has an outcome; read
    // before the network thread runs, as on loopback that outcome can come
    // before this thread gets to look.
    statusAtStart_ = stateStatus();
    linkAtStart_ = connection_->currentLink() != nullptr;
    // Timed by the network thread itself, when the attempt begins: this
    // thread may be held up before it starts that thread.
    asio::post(io_, [this] {
      {
        std::lock_guard lock(mutex_);
        started_ = Clock::now();
      }
      connection_->connectAttempt();
    });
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

  // Holds the network thread from now until the system has ended the
  // connection to `macPort`, then sends a KeyframeRequest on `link` from
  // there: the message reaches the socket after the failure and before the
  // network thread has looked at the connection again, as when a busy
  // machine holds that thread up at the moment the connection fails.
  void sendOnceTheSystemEndsTheConnection(std::shared_ptr<SecureLink> link, uint16_t macPort) {
    asio::post(io_, [this, link = std::move(link), macPort] {
      held_ = true;
      systemEnded_ = test::waitFor([&] { return !systemHoldsConnectionTo(macPort); }, 30s);
      link->send(encodeKeyframeRequest());
    });
  }
  // The hold of sendOnceTheSystemEndsTheConnection has begun.
  bool held() const { return held_.load(); }
  // The system ended the connection while the network thread was held.
  bool systemEnded() const { return systemEnded_.load(); }
  ReceiverState& state() { return state_; }
  int udpStops() const { return udpStops_.load(); }
  int wakes() const { return wakes_.load(); }
  bool entered() const { return entered_.load(); }
  // When the first attempt began.
  Clock::time_point started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  const std::string& statusAtStart() const { return statusAtStart_; }
  bool linkAtStart() const { return linkAtStart_; }
  // The overlay's first line, as the window would draw it now.
  std::string overlayStatusLine() { return overlayLines(overlayFacts(state_))[0]; }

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
  std::atomic<bool> held_{false};
  std::atomic<bool> systemEnded_{false};
  Clock::time_point started_;
  std::string statusAtStart_;
  bool linkAtStart_ = false;
  std::thread thread_;
};

long msBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

TEST(MacConnectionThreads, StatusFollowsTheLinkAndAnOrderlyCloseAfterAuthenticationQuits) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}});
  EXPECT_EQ(receiver.statusAtStart(), "connecting");
  EXPECT_FALSE(receiver.linkAtStart()) << "nothing before the handshake";

  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  EXPECT_EQ(receiver.lastStatus(), "connected to Studio Mac");
  EXPECT_EQ(receiver.stateStatus(), "connected to Studio Mac");
  EXPECT_TRUE(receiver.state().authenticatedOnce.load());
  const std::shared_ptr<SecureLink> first = receiver.connection().currentLink();
  EXPECT_TRUE(first);

  // A reset is a break: UDP audio stops, the status says why, and the link
  // is made again.
  mac.command("close reset");
  ASSERT_TRUE(receiver.waitStatuses(2)) << mac.transcript();
  const std::string broken = receiver.statuses()[1].text;
  EXPECT_EQ(broken.rfind("disconnected: read: ", 0), 0u) << broken;
  EXPECT_EQ(broken.substr(broken.size() - std::string(" (reconnecting)").size()), " (reconnecting)") << broken;
  EXPECT_EQ(receiver.udpStops(), 1);
  // None until the next one is made, 1 s later; a thread held up that long
  // may find that one already.
  EXPECT_NE(receiver.connection().currentLink(), first) << "a closed link is not handed out";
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

// The program's own close (the quit chord, the end of the run) comes right
// behind the last input the window sent: the keys of the chord go out before
// the link closes, however far the network thread is behind.
TEST(MacConnectionThreads, WhatWasSentBeforeTheProgramsCloseReachesTheMacFirst) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}});
  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  const std::shared_ptr<SecureLink> link = receiver.connection().currentLink();
  ASSERT_TRUE(link);
  constexpr int kKeys = 20;
  for (int i = 0; i < kKeys; ++i) link->send(encodeKeyInput(KeyInput{static_cast<uint16_t>(4 + i), true}));
  receiver.connection().postCloseLink("receiver closed");
  ASSERT_TRUE(receiver.connection().waitShutDown(10s));
  ASSERT_TRUE(mac.waitEvent("closed", 30s)) << mac.transcript();
  std::vector<std::string> keys;
  for (const json::Value& e : mac.events()) {
    if (test::eventName(e) == "message" && test::textField(e, "name") == "KeyInput") {
      keys.push_back(test::textField(e, "hex"));
    }
  }
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kKeys)) << mac.transcript();
  EXPECT_EQ(keys.front(), "07040001");
  EXPECT_EQ(keys.back(), "07170001");
  EXPECT_EQ(test::textField(*std::find_if(mac.events().rbegin(), mac.events().rend(),
                                          [](const json::Value& e) { return test::eventName(e) == "closed"; }),
                            "reason"),
            "receiver closed the connection");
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

// A Mac that lets the handshake hang: the link is dropped at the handshake
// deadline, the overlay says so, and the next attempt follows 1 s later, for
// as long as the Mac goes on stalling.
TEST(MacConnectionThreads, HandshakeThatStallsIsDroppedAtTheDeadlineAndRetried) {
  constexpr auto kDeadline = 1500ms;
  struct Stall {
    const char* name;
    std::vector<std::string> options;
    // Run once the Mac has read handshake message 1 (when the Mac accepts).
    const char* afterMessageOne;
  };
  const std::vector<Stall> stalls = {
      {"stall at accept", {"--no-accept"}, nullptr},
      {"stall after message 1", {"--hold"}, nullptr},
      // Message 2 is 98 bytes with its length: the receiver gets 20.
      {"stall mid-frame", {"--hold"}, "flush 20"},
  };
  for (const Stall& stall : stalls) {
    SCOPED_TRACE(stall.name);
    test::MacPeer mac;
    ASSERT_TRUE(mac.start(stall.options)) << mac.transcript();
    LinkDeadlines deadlines;
    deadlines.handshake = kDeadline;
    Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}}, nullptr, deadlines);
    if (stall.afterMessageOne != nullptr) {
      ASSERT_TRUE(mac.waitEvent("handshake", 10s, [](const json::Value& e) {
        return test::intField(e, "message") == 1 && test::textField(e, "dir") == "in";
      })) << mac.transcript();
      mac.command(stall.afterMessageOne);
      ASSERT_TRUE(mac.waitEvent("ok", 10s)) << mac.transcript();
    }
    ASSERT_TRUE(receiver.waitStatuses(2, 20s)) << mac.transcript();
    const std::vector<StatusEntry> statuses = receiver.statuses();
    const std::string expected = "disconnected: the handshake did not finish within 1500 ms (reconnecting)";
    EXPECT_EQ(statuses[0].text, expected);
    EXPECT_EQ(statuses[1].text, expected);
    EXPECT_EQ(receiver.overlayStatusLine(), "Zorvane network display: " + expected);
    EXPECT_FALSE(receiver.connection().currentLink());
    EXPECT_FALSE(receiver.state().authenticatedOnce.load());
    // Dropped at the deadline, tried again 1 s later, dropped at its deadline.
    const long first = msBetween(receiver.started(), statuses[0].at);
    const long cycle = msBetween(statuses[0].at, statuses[1].at);
    EXPECT_GE(first, 1500);
    EXPECT_LT(first, 1500 + 1500) << "by less than a doubled deadline";
    EXPECT_GE(cycle, 2500 - 20);
    EXPECT_LT(cycle, 1000 + 1500 + 1500);
    if (stall.options.front() == "--hold") {
      // The Mac's view: the receiver ended each connection itself and came
      // back.
      ASSERT_TRUE(mac.waitEvent("connected", 10s, [](const json::Value& e) { return test::intField(e, "conn") == 2; }))
          << mac.transcript();
      std::vector<std::string> seen;
      for (const json::Value& e : mac.events()) {
        const std::string name = test::eventName(e);
        if (name == "connected" || name == "closed") {
          seen.push_back(name + " " + std::to_string(test::intField(e, "conn")) +
                         (name == "closed" ? " " + test::textField(e, "reason") : ""));
        }
      }
      ASSERT_GE(seen.size(), 3u);
      EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
                (std::vector<std::string>{"connected 1", "closed 1 receiver closed the connection", "connected 2"}));
    }
  }
}

TEST(MacConnectionThreads, HandshakeDeadlineDoesNotTouchAnAuthenticatedLink) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  LinkDeadlines deadlines;
  deadlines.handshake = 500ms;
  Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}}, nullptr, deadlines);
  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  EXPECT_EQ(receiver.lastStatus(), "connected to Studio Mac");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(receiver.statuses().size(), 1u) << receiver.lastStatus();
  EXPECT_TRUE(receiver.connection().currentLink());
}

// The test Mac started inside the pair's side 1, listening on that side's
// address, so that taking the side's link down takes the Mac off the network.
bool startMacOnSide1(const test::NetNamespacePair& net, test::MacPeer& mac) {
  std::vector<std::string> launcher = {test::NetNamespacePair::ipProgram()};
  for (const std::string& a : net.execArgs(1)) launcher.push_back(a);
  return mac.start({"--address", test::NetNamespacePair::address(1)}, launcher);
}

// A Mac that vanishes without closing (its network gone: the link on its
// side of the veth pair goes down). While it is there an idle link stays up
// past the silence deadline, since the Mac's machine answers the probes;
// once it is gone the link is given up at the deadline, the overlay says
// so, and the retry 1 s later reaches the Mac again once it is back.
TEST(MacConnectionThreads, MacThatStopsAnsweringIsGivenUpAtTheSilenceDeadline) {
  std::string reason;
  bool skip = false;
  auto net = test::NetNamespacePair::create(reason, skip);
  if (!net && skip) GTEST_SKIP() << reason;
  ASSERT_TRUE(net) << reason;
  const std::string macAddress = test::NetNamespacePair::address(1);
  test::MacPeer mac;
  ASSERT_TRUE(startMacOnSide1(*net, mac)) << mac.transcript();

  LinkDeadlines deadlines;
  deadlines.probeAfter = 1s;
  deadlines.silence = 3s;
  Receiver receiver(macAddress, mac.port(), {{mac.publicKey(), "Studio Mac"}}, net.get(), deadlines);
  ASSERT_TRUE(test::waitFor([&] { return receiver.entered(); }, 10s));
  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  ASSERT_EQ(receiver.lastStatus(), "connected to Studio Mac");
  std::this_thread::sleep_for(4500ms);
  EXPECT_EQ(receiver.statuses().size(), 1u) << "a quiet Mac that answers probes is kept: " << receiver.lastStatus();

  std::string failure;
  ASSERT_TRUE(net->setLink(1, false, failure)) << failure;
  const auto gone = Clock::now();
  ASSERT_TRUE(receiver.waitStatuses(2, 20s)) << mac.transcript();
  const StatusEntry dropped = receiver.statuses()[1];
  const std::string expected = "disconnected: the Mac stopped answering (reconnecting)";
  EXPECT_EQ(dropped.text, expected);
  EXPECT_EQ(receiver.overlayStatusLine(), "Zorvane network display: " + expected);
  EXPECT_LE(msBetween(gone, dropped.at), 3000 + 2000) << "within the silence deadline, by less than doubled";
  EXPECT_EQ(receiver.udpStops(), 1);
  EXPECT_FALSE(receiver.state().quitRequested.load());

  // The retry comes 1 s later; with the Mac back it gets through (the first
  // may still find the Mac's address unresolved: "No route to host").
  ASSERT_TRUE(net->setLink(1, true, failure)) << failure;
  ASSERT_TRUE(receiver.waitStatuses(3, 20s));
  EXPECT_LE(msBetween(gone, receiver.statuses()[2].at), 3000 + 1000 + 2000) << "the deadline plus the retry's second";
  ASSERT_TRUE(mac.waitEvent("authenticated", 20s, [](const json::Value& e) { return test::intField(e, "conn") == 2; }))
      << mac.transcript();
  ASSERT_TRUE(test::waitFor([&] { return receiver.lastStatus() == "connected to Studio Mac"; }, 20s));
}

// The same Mac vanishing while the receiver has sent something it did not
// acknowledge (a FrameShown or an input event on its way): the kernel gives
// the link up at the same deadline, but reports why the Mac could not be
// reached ("No route to host" once the address no longer answers) instead of
// a time-out. The user reads the same reason either way. The system tells
// the first call on the socket: the read, waiting all along, or a message
// sent after the failure before the network thread has looked again, which
// leaves the read only the end of the stream. That is not the Mac ending the
// stream: the receiver says the Mac stopped answering and does not end.
TEST(MacConnectionThreads, MacThatVanishesWithDataInFlightIsSaidToHaveStoppedAnswering) {
  struct Row {
    const char* name;
    bool sentAfterTheFailure;
  };
  const std::vector<Row> rows = {
      {"a message every 100 ms", false},
      {"a message sent after the failure, the network thread held up till then", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string reason;
    bool skip = false;
    auto net = test::NetNamespacePair::create(reason, skip);
    if (!net && skip) GTEST_SKIP() << reason;
    ASSERT_TRUE(net) << reason;
    const std::string macAddress = test::NetNamespacePair::address(1);
    test::MacPeer mac;
    ASSERT_TRUE(startMacOnSide1(*net, mac)) << mac.transcript();

    LinkDeadlines deadlines;
    deadlines.probeAfter = 1s;
    // Long enough for the Mac's address to fail to answer first (a few
    // seconds), as it does within the shipped 10 s.
    deadlines.silence = 6s;
    Receiver receiver(macAddress, mac.port(), {{mac.publicKey(), "Studio Mac"}}, net.get(), deadlines);
    ASSERT_TRUE(test::waitFor([&] { return receiver.entered(); }, 10s));
    ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
    ASSERT_EQ(receiver.lastStatus(), "connected to Studio Mac");
    const std::shared_ptr<SecureLink> link = receiver.connection().currentLink();
    ASSERT_TRUE(link);

    std::string failure;
    ASSERT_TRUE(net->setLink(1, false, failure)) << failure;
    const auto gone = Clock::now();
    // Either outcome ends the wait: the link given up, or the program
    // ending as if the Mac had ended the stream.
    auto outcome = [&] { return receiver.statuses().size() >= 2 || receiver.state().quitRequested.load(); };
    bool ended = false;
    if (row.sentAfterTheFailure) {
      link->send(encodeKeyframeRequest());
      receiver.sendOnceTheSystemEndsTheConnection(link, mac.port());
      ended = test::waitFor(outcome, 30s);
      EXPECT_TRUE(receiver.systemEnded());
    } else {
      // The Mac acknowledges none of them.
      ended = test::waitFor(
          [&] {
            link->send(encodeKeyframeRequest());
            return outcome();
          },
          20s, 100ms);
    }
    ASSERT_TRUE(ended) << mac.transcript();
    EXPECT_FALSE(receiver.state().quitRequested.load()) << "the Mac did not end the stream";
    ASSERT_GE(receiver.statuses().size(), 2u) << receiver.lastStatus();
    const StatusEntry entry = receiver.statuses()[1];
    EXPECT_EQ(entry.text, "disconnected: the Mac stopped answering (reconnecting)");
    EXPECT_LE(msBetween(gone, entry.at), 6000 + 3000) << "within the silence deadline, by less than doubled";
  }
}

// A reset that a message sent after it takes (the network thread held up
// from before the reset until the system has ended the connection) leaves
// the read only the end of the stream; it is still a break, not the Mac
// ending the stream: the status says why and the link is made again.
TEST(MacConnectionThreads, ResetTakenByAMessageSentAfterItIsABreakNotTheMacsEnd) {
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}});
  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  const std::shared_ptr<SecureLink> link = receiver.connection().currentLink();
  ASSERT_TRUE(link);
  receiver.sendOnceTheSystemEndsTheConnection(link, mac.port());
  ASSERT_TRUE(test::waitFor([&] { return receiver.held(); }, 30s));
  mac.command("close reset");
  ASSERT_TRUE(test::waitFor(
      [&] { return receiver.statuses().size() >= 3 || receiver.state().quitRequested.load(); }, 30s))
      << mac.transcript();
  EXPECT_TRUE(receiver.systemEnded());
  EXPECT_FALSE(receiver.state().quitRequested.load()) << "the Mac did not end the stream";
  const std::vector<StatusEntry> statuses = receiver.statuses();
  ASSERT_GE(statuses.size(), 3u) << receiver.lastStatus();
  EXPECT_EQ(statuses[1].text, "disconnected: write: Connection reset by peer (reconnecting)");
  EXPECT_EQ(statuses[2].text, "connected to Studio Mac");
  EXPECT_EQ(receiver.udpStops(), 1);
}

// The network between the receiver and the Mac starts swallowing every
// packet (nothing says why: no "no route to host", no reset) while the link
// is up. The link is given up at the silence deadline; every connect
// attempt after it then ends at the connect deadline, said in the overlay,
// and is tried again 1 s later, until the Mac's packets flow again and an
// attempt reaches it.
TEST(MacConnectionThreads, ConnectThatNothingAnswersEndsAtTheConnectDeadlineAndIsTriedAgain) {
  std::string reason;
  bool skip = false;
  auto net = test::NetNamespacePair::create(reason, skip);
  if (!net && skip) GTEST_SKIP() << reason;
  ASSERT_TRUE(net) << reason;
  const std::string macAddress = test::NetNamespacePair::address(1);
  test::MacPeer mac;
  ASSERT_TRUE(startMacOnSide1(*net, mac)) << mac.transcript();

  LinkDeadlines deadlines;
  deadlines.probeAfter = 1s;
  deadlines.silence = 3s;
  deadlines.connect = 1500ms;
  Receiver receiver(macAddress, mac.port(), {{mac.publicKey(), "Studio Mac"}}, net.get(), deadlines);
  ASSERT_TRUE(test::waitFor([&] { return receiver.entered(); }, 10s));
  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  ASSERT_EQ(receiver.lastStatus(), "connected to Studio Mac");

  std::string failure;
  ASSERT_TRUE(net->setBlackHole(true, failure)) << failure;
  ASSERT_TRUE(receiver.waitStatuses(4, 30s)) << receiver.lastStatus();
  const std::string timedOut = "waiting for the Mac (Connection timed out)";
  std::vector<StatusEntry> statuses = receiver.statuses();
  EXPECT_EQ(statuses[1].text, "disconnected: the Mac stopped answering (reconnecting)");
  EXPECT_EQ(statuses[2].text, timedOut);
  EXPECT_EQ(statuses[2].overlay, "Zorvane network display: " + timedOut);
  EXPECT_EQ(statuses[3].text, timedOut);
  // Each attempt starts 1 s after the last failure (a connection was
  // authenticated) and ends at its deadline: never sooner.
  EXPECT_GE(statuses[2].at - statuses[1].at, 1000ms + 1500ms);
  EXPECT_GE(statuses[3].at - statuses[2].at, 1000ms + 1500ms);
  EXPECT_LT(statuses[3].at - statuses[2].at, 1000ms + 1500ms + 1500ms) << "the deadline ends the attempt";

  // The Mac is heard again: the attempt under way or the next reaches it.
  ASSERT_TRUE(net->setBlackHole(false, failure)) << failure;
  const auto back = Clock::now();
  ASSERT_TRUE(test::waitFor([&] { return receiver.lastStatus() == "connected to Studio Mac"; }, 30s))
      << receiver.lastStatus();
  EXPECT_LE(receiver.statuses().back().at - back, 1000ms + 1500ms + 1500ms)
      << "within a retry and a connect deadline of the Mac's return";
  ASSERT_TRUE(mac.waitEvent("authenticated", 20s, [](const json::Value& e) { return test::intField(e, "conn") == 2; }))
      << mac.transcript();
  for (const StatusEntry& s : receiver.statuses()) {
    const bool expected = s.text == timedOut || s.text == "connected to Studio Mac" ||
                          s.text == "disconnected: the Mac stopped answering (reconnecting)";
    EXPECT_TRUE(expected) << s.text;
  }
}

// The Mac writes the first bytes of a frame and then nothing more, while
// its kernel goes on acknowledging: a frame header promising 1,000 bytes
// and 10 of them after 30 whole messages; 4,096 bytes of no frame at all
// after the handshake (their first two read as a length longer than what
// follows); or a frame whose bytes keep coming, a few every 400 ms, but
// not all of them within the deadline. Each link is closed at the frame
// deadline, counted from the frame's first byte, the overlay says why, and
// the link is made again 1 s later.
TEST(MacConnectionThreads, MessageLeftIncompleteIsDroppedAtTheFrameDeadlineAndTheLinkMadeAgain) {
  constexpr auto kDeadline = 1500ms;
  std::mt19937 random(60);
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += core::hexEncode(std::vector<uint8_t>{static_cast<uint8_t>(random())});
  junk.replace(0, 2, "f0");  // a length of 61,440 and more
  struct Stall {
    const char* name;
    std::vector<std::string> before;  // whole messages first, then hold
    std::string firstBytes;            // the command that writes the frame's first bytes
    int morePieces;                    // of 100 bytes, one every 400 ms after them
  };
  const std::vector<Stall> stalls = {
      {"header promising 1,000 bytes and 10 of them",
       {"audio-stream link 48000 2 480 30 0", "hold", "raw " + std::string(2 * 984, 'a')},
       "flush 12",
       0},
      {"4,096 bytes of no frame", {}, "bytes " + junk, 0},
      {"a frame whose bytes keep coming too slowly",
       {"hold", "raw " + std::string(2 * 2000, 'b')},
       "flush 2",
       6},
  };
  // Each row on its own: a failed step ends only its row.
  auto run = [&](const Stall& stall) {
    test::MacPeer mac;
    ASSERT_TRUE(mac.start({})) << mac.transcript();
    LinkDeadlines deadlines;
    deadlines.frame = kDeadline;
    Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}}, nullptr, deadlines);
    ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
    ASSERT_EQ(receiver.lastStatus(), "connected to Studio Mac");
    // The Mac takes commands once it has read handshake message 3 too.
    ASSERT_TRUE(mac.waitEvent("authenticated", 10s)) << mac.transcript();
    for (const std::string& command : stall.before) {
      ASSERT_TRUE(mac.commandDone(command)) << mac.transcript();
    }
    // Before the first byte leaves the Mac, and once it has left.
    const Clock::time_point sending = Clock::now();
    mac.command(stall.firstBytes);
    auto sent = mac.waitEvent("ok", 10s);
    ASSERT_TRUE(sent) << mac.transcript();
    for (int i = 0; i < stall.morePieces; ++i) {
      std::this_thread::sleep_for(400ms);
      mac.command("flush 100");
    }
    ASSERT_TRUE(receiver.waitStatuses(3, 20s)) << mac.transcript();
    const std::vector<StatusEntry> statuses = receiver.statuses();
    const std::string expected = "disconnected: a message from the Mac stayed incomplete for 1500 ms (reconnecting)";
    EXPECT_EQ(statuses[1].text, expected);
    EXPECT_EQ(statuses[1].overlay, "Zorvane network display: " + expected);
    EXPECT_EQ(statuses[2].text, "connected to Studio Mac");
    EXPECT_EQ(receiver.udpStops(), 1);
    EXPECT_FALSE(receiver.state().quitRequested.load());
    // The deadline counts from the frame's first byte, and its end closes
    // the link at once.
    EXPECT_GE(statuses[1].at - sending, kDeadline);
    EXPECT_LE(statuses[1].at - test::eventTime(*sent), kDeadline + 1000ms);
    EXPECT_GE(statuses[2].at - statuses[1].at, 900ms) << "the retry after a close waits 1 s";
    // The Mac's view: the receiver ended the connection and came back.
    auto isConn2 = [](const json::Value& e) { return test::intField(e, "conn") == 2; };
    ASSERT_TRUE(mac.waitEvent("authenticated", 10s, isConn2)) << mac.transcript();
    std::vector<std::string> seen;
    for (const json::Value& e : mac.events()) {
      const std::string name = test::eventName(e);
      if (name == "authenticated" || name == "closed") {
        seen.push_back(name + " " + std::to_string(test::intField(e, "conn")) +
                       (name == "closed" ? " " + test::textField(e, "reason") : ""));
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"authenticated 1", "closed 1 receiver closed the connection",
                                              "authenticated 2"}));
  };
  for (const Stall& stall : stalls) {
    SCOPED_TRACE(stall.name);
    run(stall);
  }
}

// Silence between whole messages is normal, however long, and so is a
// message whose pieces come apart but all within the deadline of its first.
// This thread paces the pieces (400 ms from first to last), so the deadline
// leaves it 1.6 s of being held up; the silences are longer still.
TEST(MacConnectionThreads, QuietBetweenWholeMessagesAndMessagesInPiecesKeepTheLink) {
  constexpr auto kDeadline = 2000ms;
  test::MacPeer mac;
  ASSERT_TRUE(mac.start({})) << mac.transcript();
  LinkDeadlines deadlines;
  deadlines.frame = kDeadline;
  Receiver receiver("127.0.0.1", mac.port(), {{mac.publicKey(), "Studio Mac"}}, nullptr, deadlines);
  ASSERT_TRUE(receiver.waitStatuses(1)) << mac.transcript();
  ASSERT_EQ(receiver.lastStatus(), "connected to Studio Mac");
  ASSERT_TRUE(mac.waitEvent("authenticated", 10s)) << mac.transcript();
  // Video as the Mac sends it: frames of up to 16 kB, cut wherever the
  // reads end.
  mac.command("video 30 30");
  ASSERT_TRUE(mac.waitEvent("ok", 30s)) << mac.transcript();
  std::this_thread::sleep_for(kDeadline + 500ms);
  // One frame in three pieces, 200 ms apart, then quiet again.
  mac.command("hold");
  mac.command("raw " + std::string(2 * 600, 'c'));
  mac.command("flush 100");
  std::this_thread::sleep_for(200ms);
  mac.command("flush 100");
  std::this_thread::sleep_for(200ms);
  mac.command("flush");
  std::this_thread::sleep_for(kDeadline + 500ms);
  EXPECT_EQ(receiver.statuses().size(), 1u) << receiver.lastStatus();
  EXPECT_TRUE(receiver.connection().currentLink());
  mac.drain(100ms);
  for (const json::Value& e : mac.events()) EXPECT_NE(test::eventName(e), "closed") << mac.transcript();
}

}  // namespace
}  // namespace zorvane::ravozerade
