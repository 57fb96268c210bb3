// The link's own messages and time limits, seen from a hand-driven client:
// what an unpaired session may say, Ping and Pong, heartbeats, priority
// sending, and the address rule on accept.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/src/time/tick_grid.h"
#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/peer/raw_peer.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/file_io.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using core::Message;
using core::MsgType;
using core::PeerState;

TEST(PeerLink, UnpairedSessionMaySayOnlyHelloPingPongAndPairConfirm) {
  LogWatch logs;
  PeerNode b("beta");
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(b.openPairingWindow());
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  ASSERT_TRUE(raw.handshake(key, peerPrologue()));
  // First comes the notice that b does not know this key and pairs.
  auto notice = raw.readMessage(kOutcomeWait);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->type, MsgType::Error);
  EXPECT_EQ(notice->getString(23), "unknown peer (pairing)");
  // The code is shown once the other side said Hello and answered a Ping.
  ASSERT_TRUE(raw.settlePairing("stranger", kOutcomeWait));
  ASSERT_TRUE(b.waitForPairingRequest());
  EXPECT_EQ(b.pairingRequests()[0].first, id);
  EXPECT_EQ(b.pairingRequests()[0].second, core::pairingCode(raw.handshakeHash()));
  // The pairing side introduces itself so its name can stand beside the code.
  auto hello = raw.readUntil(MsgType::Hello, kOutcomeWait);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->getString(3), "beta");

  Message ownHello(MsgType::Hello);
  ownHello.setString(1, "1").setString(3, "stranger").setU64(5, 1).setU64(6, 0).setString(7, "other");
  ASSERT_TRUE(raw.sendMessage(ownHello));
  ASSERT_TRUE(raw.sendMessage(Message(MsgType::Status, 1)));
  ASSERT_TRUE(raw.sendMessage(Message(MsgType::Key, 2)));
  ASSERT_TRUE(raw.sendMessage(Message(MsgType::ClipChunk, 3)));
  Message ping(MsgType::Ping);
  ping.setU64(20, 424242);
  ASSERT_TRUE(raw.sendMessage(ping));
  auto pong = raw.readUntil(MsgType::Pong, kOutcomeWait);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->getU64(20), 424242u);
  // Hello was taken (the row shows name, platform and flag) but nothing was
  // handed to the agent, and the session still stands.
  ASSERT_TRUE(waitFor([&] { return b.status(id) && b.status(id)->name == "stranger"; }, kOutcomeWait));
  EXPECT_EQ(b.status(id)->platform, "other");
  EXPECT_TRUE(b.status(id)->inputSource);
  EXPECT_EQ(b.status(id)->state, PeerState::Pairing);
  EXPECT_TRUE(b.messages().empty());

  // send() to a pairing peer is accepted and sends nothing.
  EXPECT_TRUE(b.manager().send(id, Message(MsgType::Status, 9)));
  b.manager().broadcast(Message(MsgType::Status, 10));
  const auto deadline = std::chrono::steady_clock::now() + 600ms;
  while (std::chrono::steady_clock::now() < deadline) {
    auto m = raw.readMessage(100ms);
    if (m) {
      EXPECT_TRUE(m->type == MsgType::Ping || m->type == MsgType::Pong || m->type == MsgType::Hello)
          << core::messageTypeName(m->type);
    }
  }
  // A PairConfirm with a malformed field counts as a rejection.
  Message confirm(MsgType::PairConfirm);
  confirm.setBytes(22, std::vector<uint8_t>{1});
  ASSERT_TRUE(raw.sendMessage(confirm));
  ASSERT_TRUE(logs.waitFor("session with stranger ended: pairing rejected by the other computer", kOutcomeWait))
      << logs.dump();
}

TEST(PeerLink, SilentPairedPeerEndsWithHeartbeatTimeout) {
  LogWatch logs;
  PeerNode b("beta");
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  b.trustKey(key.publicKey);
  ASSERT_TRUE(b.start());
  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  ASSERT_TRUE(raw.handshake(key, peerPrologue()));
  ASSERT_TRUE(b.waitForState(id, PeerState::Connecting));  // registered; no Hello from us
  // When b last heard us, as b itself noted it: the end of the handshake.
  const int64_t silentSince = b.status(id)->lastActivity;
  // Pings keep coming while we say nothing.
  EXPECT_TRUE(raw.readUntil(MsgType::Ping, kOutcomeWait));
  const std::string ended = "session with " + id.substr(0, 8) + " ended: heartbeat timeout";
  ASSERT_TRUE(logs.waitFor(ended, kOutcomeWait)) << logs.dump();
  // Timed by b's own clock readings, not by when this thread noticed: 1.5 s,
  // the 100 ms tick, and up to a second more for a network thread that a
  // loaded machine did not run at once. A doubled limit (3 s) still fails.
  const int64_t elapsedMs = logs.find(ended)->tMs - silentSince;
  EXPECT_GE(elapsedMs, 1500);
  EXPECT_LE(elapsedMs, 1500 + 100 + 1000);
  EXPECT_TRUE(b.disconnected().empty());  // never announced: no callback
  EXPECT_TRUE(raw.waitClosed(kOutcomeWait));
  EXPECT_TRUE(b.waitForState(id, PeerState::Offline));
}

TEST(PeerLink, TimeThisComputersNetworkThreadWasHeldUpIsNoSilenceOfThePeer) {
  LogWatch logs;
  // Beta waits long for Alpha, so only Alpha's judgement is seen here.
  core::PeerOptions patient = testPeerOptions();
  patient.heartbeatMs = 120'000;
  PeerNode a("alpha"), b("beta", patient);
  ASSERT_TRUE(startOnlinePair(a, b));
  // Alpha's network thread is busy for longer than the heartbeat, while
  // Beta's Pings keep arriving and wait to be read. The work begins on the
  // instant of one of the link's ticks, and is due before it (it was
  // armed first), as the agent's own timers on that grid are: the tick has
  // been taken off the timers already when the work ends, and runs before
  // anything is read.
  asio::steady_timer busy(a.io());
  std::promise<void> done;
  a.onIo([&] {
    busy.expires_at(core::nextTickOnGrid(100ms) + 100ms);
    busy.async_wait([&](const std::error_code&) {
      std::this_thread::sleep_for(2500ms);
      done.set_value();
    });
    return 0;
  });
  done.get_future().wait();
  // Its ticks after that read what came meanwhile before they judge.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(logs.find("heartbeat timeout")) << logs.dump();
  EXPECT_TRUE(a.disconnected().empty());
  EXPECT_EQ(a.status(b.id())->state, PeerState::Online);
  // The link still ends when Beta goes.
  ASSERT_TRUE(b.stop());
  EXPECT_TRUE(waitFor([&] { return !a.disconnected().empty(); }, kOutcomeWait)) << logs.dump();
}

TEST(PeerLink, APeerThatStopsReadingIsClosedAndAtMostOneClipboardItemWaitsForIt) {
  LogWatch logs;
  PeerNode b("beta");
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  b.trustKey(key.publicKey);
  ASSERT_TRUE(b.start());
  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  ASSERT_TRUE(raw.handshake(key, peerPrologue()));
  ASSERT_TRUE(raw.readUntil(MsgType::Hello, kOutcomeWait));
  // From here the raw peer says Ping twice a second and reads nothing.
  std::atomic<bool> pinging{true};
  std::thread pinger([&] {
    for (uint64_t t = 1; pinging; ++t) {
      Message ping(MsgType::Ping);
      ping.setU64(20, t);
      if (!raw.sendMessage(ping)) return;
      std::this_thread::sleep_for(500ms);
    }
  });
  // Clipboard items of a megabyte each (an offer and 32 chunks), twenty in
  // a row, then one every 200 ms until the socket's buffers are full and a
  // write waits.
  constexpr std::size_t kChunks = 32;
  std::size_t mostQueued = 0;
  const std::string ended = "session with " + id.substr(0, 8) + " ended: ";
  for (uint32_t item = 0; item < 200 && !logs.find(ended); ++item) {
    if (item >= 20) std::this_thread::sleep_for(200ms);
    b.onIo([&] {
      const std::vector<uint8_t> itemId(32, static_cast<uint8_t>(item));
      Message offer(MsgType::ClipOffer);
      offer.setBytes(40, itemId).setU64(41, item + 1).setU64(42, kChunks * 32768).setString(45, "text/plain;charset=utf-8");
      b.manager().send(id, offer);
      for (std::size_t c = 0; c < kChunks; ++c) {
        Message chunk(MsgType::ClipChunk);
        chunk.setBytes(40, itemId).setU64(43, c * 32768).setBytes(44, std::vector<uint8_t>(32768, 'x'));
        b.manager().send(id, std::move(chunk));
      }
      return 0;
    });
    mostQueued = std::max(mostQueued, b.queuedBytes(id).value_or(0));
  }
  // What waits is the newest item's rest at most: an item not yet taken is
  // replaced by the next.
  EXPECT_LE(mostQueued, (kChunks + 1) * (32768 + 64) + 4096) << "bytes waiting for the peer";
  // Its Pings keep the heartbeat happy, but it takes nothing written: the
  // link ends once a write has waited longer than the heartbeat.
  EXPECT_TRUE(logs.waitFor(ended + "peer stopped reading", kOutcomeWait)) << logs.dump();
  EXPECT_FALSE(logs.find("heartbeat timeout"));
  pinging = false;
  pinger.join();
}

TEST(PeerLink, KeyQueuedAfterTenChunksGoesOutBehindTheChunkBeingWritten) {
  PeerNode b("beta");
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  b.trustKey(key.publicKey);
  ASSERT_TRUE(b.start());
  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  ASSERT_TRUE(raw.handshake(key, peerPrologue()));
  ASSERT_TRUE(raw.readUntil(MsgType::Hello, kOutcomeWait));
  // All eleven sends are queued behind this one piece of work, so the first
  // chunk's write is in flight when the Key joins the queue.
  b.onIo([&] {
    for (int i = 0; i < 10; ++i) {
      Message chunk(MsgType::ClipChunk, static_cast<uint32_t>(i));
      chunk.setBytes(44, std::vector<uint8_t>(32768, static_cast<uint8_t>(i)));
      b.manager().send(id, chunk);
    }
    b.manager().send(id, Message(MsgType::Key, 99));
    return 0;
  });
  std::vector<MsgType> order;
  while (order.size() < 11) {
    auto m = raw.readMessage(kOutcomeWait);
    ASSERT_TRUE(m);
    if (m->type == MsgType::ClipChunk || m->type == MsgType::Key) order.push_back(m->type);
  }
  std::size_t keyAt = 0;
  while (keyAt < order.size() && order[keyAt] != MsgType::Key) ++keyAt;
  EXPECT_LE(keyAt, 1u) << "the Key waited behind " << keyAt << " chunks";
}

TEST(PeerLink, MessagesFromSeveralThreadsArriveWholeAndInEachSendersOrder) {
  // While beta's network thread works through the flood it sends nothing; on
  // a loaded machine that can outlast the usual heartbeat, and a session
  // ended for silence loses what was queued on it, which is not what this
  // test is about.
  core::PeerOptions options = testPeerOptions();
  options.heartbeatMs = 120'000;
  PeerNode a("alpha", options), b("beta", options);
  ASSERT_TRUE(startOnlinePair(a, b));
  constexpr int kThreads = 4;
  constexpr uint64_t kKeysEach = 1500;
  constexpr int kChunks = 40;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (uint64_t i = 0; i < kKeysEach; ++i) {
        Message key(MsgType::Key);
        key.setU64(1, static_cast<uint64_t>(t)).setU64(2, i);
        a.manager().send(b.id(), std::move(key));
      }
    });
  }
  // Large messages between them, some by broadcast, each with its own filling.
  senders.emplace_back([&] {
    for (int i = 0; i < kChunks; ++i) {
      Message chunk(MsgType::ClipChunk, static_cast<uint32_t>(i));
      chunk.setBytes(44, std::vector<uint8_t>(40000 + static_cast<std::size_t>(i), static_cast<uint8_t>(i)));
      if (i % 2) {
        a.manager().broadcast(std::move(chunk));
      } else {
        a.manager().send(b.id(), std::move(chunk));
      }
    }
  });
  for (std::thread& t : senders) t.join();
  const std::size_t total = kThreads * kKeysEach + kChunks;
  ASSERT_TRUE(b.waitForMessages(total, kOutcomeWait)) << b.messages().size() << " of " << total;

  std::vector<uint64_t> next(kThreads, 0);
  uint32_t nextChunk = 0;
  for (const ReceivedMessage& r : b.messages()) {
    if (r.message.type == MsgType::Key) {
      const uint64_t t = r.message.getU64(1).value_or(99);
      ASSERT_LT(t, static_cast<uint64_t>(kThreads));
      EXPECT_EQ(r.message.getU64(2), next[t]) << "thread " << t;
      next[t] = r.message.getU64(2).value_or(0) + 1;
    } else if (r.message.type == MsgType::ClipChunk) {
      EXPECT_EQ(r.message.id, nextChunk);
      const auto* value = r.message.getBytes(44);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, std::vector<uint8_t>(40000 + nextChunk, static_cast<uint8_t>(nextChunk)));
      ++nextChunk;
    }
  }
  EXPECT_EQ(next, std::vector<uint64_t>(kThreads, kKeysEach));
  EXPECT_EQ(nextChunk, static_cast<uint32_t>(kChunks));
}

TEST(PeerLink, AMessageSentAfterForgetPeerStaysBehindIt) {
  // Sends are gathered for the network thread; one made after another
  // operation must still come after it, so this one finds the peer gone.
  PeerNode a("alpha"), b("beta");
  ASSERT_TRUE(startOnlinePair(a, b));
  for (int i = 0; i < 20; ++i) a.manager().send(b.id(), Message(MsgType::Key, 1));
  a.manager().forgetPeer(b.id());
  a.manager().send(b.id(), Message(MsgType::Key, 2));
  ASSERT_TRUE(waitFor([&] { return !b.disconnected().empty(); }, kOutcomeWait));
  std::this_thread::sleep_for(300ms);
  for (const ReceivedMessage& r : b.messages()) {
    EXPECT_NE(r.message.id, 2u) << "a message sent after forgetPeer was delivered before it";
  }
}

TEST(PeerLink, APeerThatPingsWithoutReadingFindsOnePongWaitingForTheNewestPing) {
  // The raw peer answers none of beta's Pings and says nothing while it seals
  // the next megabyte of Pings, which on a busy machine takes longer than the
  // usual heartbeat: beta would end the session for silence, which is not
  // what this test is about.
  core::PeerOptions options = testPeerOptions();
  options.heartbeatMs = 120'000;
  PeerNode b("beta", options);
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  b.trustKey(key.publicKey);
  ASSERT_TRUE(b.start());
  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  ASSERT_TRUE(raw.handshake(key, peerPrologue()));
  ASSERT_TRUE(raw.readUntil(MsgType::Hello, kOutcomeWait));
  // Far more Pongs than the sockets' buffers hold, and none read meanwhile.
  constexpr uint64_t kPings = 300000;
  std::vector<uint8_t> flood;
  for (uint64_t t = 1; t <= kPings; ++t) {
    Message ping(MsgType::Ping);
    ping.setU64(20, t);
    const std::vector<uint8_t> frame = core::makeFrame(raw.seal(ping));
    flood.insert(flood.end(), frame.begin(), frame.end());
    if (flood.size() > (1 << 20) || t == kPings) {
      ASSERT_TRUE(raw.sendBytes(flood));
      flood.clear();
    }
  }
  // Every Ping has been read once the queue holds the answer to the last.
  std::optional<std::size_t> queued;
  ASSERT_TRUE(waitFor([&] {
    queued = b.queuedItems(id);
    return queued && *queued <= 2;
  }, kOutcomeWait)) << "queued: " << (queued ? *queued : 0);
  uint64_t pongs = 0, last = 0;
  while (auto m = raw.readMessage(kOutcomeWait)) {
    if (m->type != MsgType::Pong) continue;
    ++pongs;
    last = m->getU64(20).value_or(0);
    if (last == kPings) break;
  }
  EXPECT_EQ(last, kPings) << "the newest Ping is answered";
  EXPECT_LT(pongs, kPings);
}

TEST(PeerLink, HelloUpdatesNameAndPlatformAndStoresTheListenAddressOnlyWhenGiven) {
  LogWatch logs;
  PeerNode b("beta");
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  b.trustKey(key.publicKey);  // stored without a name
  ASSERT_TRUE(b.start());
  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  ASSERT_TRUE(raw.handshake(key, peerPrologue()));

  Message first(MsgType::Hello);
  first.setString(1, "1").setString(3, "").setU64(5, 0).setU64(6, 0).setString(7, "macos");
  ASSERT_TRUE(raw.sendMessage(first));
  ASSERT_TRUE(b.waitForState(id, PeerState::Online));
  // No name anywhere: the log names the peer by its id.
  EXPECT_TRUE(logs.find("connected to " + id.substr(0, 8), "peer")) << logs.dump();
  EXPECT_EQ(b.status(id)->platform, "macos");
  EXPECT_FALSE(b.status(id)->inputSource);
  // Port 0: the stored last address stays empty.
  EXPECT_EQ(core::readFile(b.dir().path() / "peers.json")->find("127.0.0.1"), std::string::npos);

  Message second(MsgType::Hello);
  second.setString(1, "1").setString(3, "gamma").setU64(5, 1).setU64(6, 47803);  // no tag 7
  ASSERT_TRUE(raw.sendMessage(second));
  ASSERT_TRUE(waitFor([&] { return b.status(id)->name == "gamma"; }, kOutcomeWait));
  EXPECT_EQ(b.status(id)->platform, "");
  EXPECT_TRUE(b.status(id)->inputSource);
  EXPECT_EQ(logs.count("connected to"), 1);
  EXPECT_EQ(b.connected().size(), 1u);
  raw.close();
  // Offline again, the row shows what the store learnt from the second Hello.
  ASSERT_TRUE(b.waitForState(id, PeerState::Offline));
  EXPECT_EQ(b.status(id)->address, "127.0.0.1:47803");
  EXPECT_EQ(b.status(id)->name, "gamma");
  // Offline shows before the disconnect callback has run.
  EXPECT_TRUE(waitFor([&] { return b.disconnected() == std::vector<std::string>{id}; }, kOutcomeWait))
      << b.disconnected().size();
}

TEST(PeerLink, RestartOnTheSamePortSucceedsWhileOldConnectionsLinger) {
  uint16_t port = 0;
  {
    PeerNode a("alpha");
    const core::Keypair key = core::generateKeypair();
    a.trustKey(key.publicKey);
    ASSERT_TRUE(a.start());
    port = a.port();
    RawPeer raw;
    ASSERT_TRUE(raw.connect(port));
    ASSERT_TRUE(raw.handshake(key, peerPrologue()));
    ASSERT_TRUE(a.waitForState(core::peerIdFromPublicKey(key.publicKey.data()), PeerState::Connecting));
    a.stop();  // closes first: its end of the connection lingers in TIME_WAIT
    EXPECT_TRUE(raw.waitClosed(kOutcomeWait));
  }
  PeerNode again("alpha");
  EXPECT_TRUE(again.start(port));
}

// The lowest descriptor number not in use: as the soft limit it leaves the
// process no free descriptor at all.
rlim_t lowestFreeDescriptor() {
  for (int fd = 0;; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) return static_cast<rlim_t>(fd);
  }
}

// Its own suite, so that the build without sanitizers (whose ctest preset
// runs the suites named ...WithoutSanitizers) compiles and runs it.
TEST(PeerAcceptWithoutSanitizers, AcceptErrorIsRetriedAtTheNextTickWithoutSpinning) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime opens pipes to check memory on its own; with no
  // free descriptor it reports false errors.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  PeerNode b("beta");
  const core::Keypair key = core::generateKeypair();
  b.trustKey(key.publicKey);
  ASSERT_TRUE(b.start());
  RawPeer raw;
  ASSERT_TRUE(raw.openIpv4());  // its socket is made before the limit bites

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = lowestFreeDescriptor();
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const auto windowStart = std::chrono::steady_clock::now();
  const bool connected = raw.connect(b.port());  // the kernel completes it; accept fails with EMFILE
  std::this_thread::sleep_for(1s);                // what the network thread does meanwhile is the point
  ::getrusage(RUSAGE_SELF, &after);
  const double windowMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - windowStart).count();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(connected);
  auto cpuMs = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
  };
  // Ten ticks' accepts cost next to nothing; a loop that spins takes a core
  // whenever it runs. Against the time that really passed: on a loaded
  // machine the sleep may last longer than asked.
  EXPECT_LT(cpuMs(after) - cpuMs(before), 0.3 * windowMs) << "the accept loop spun on the error";

  // With descriptors free again the next tick's accept takes the waiting client.
  ASSERT_TRUE(raw.handshake(key, peerPrologue()));
  EXPECT_TRUE(b.waitForState(core::peerIdFromPublicKey(key.publicKey.data()), PeerState::Connecting));
}

// A local address that the private-address rule refuses (a machine with a
// public or documentation-range address on an interface), or nothing.
std::optional<std::string> localNonPrivateIpv4() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* it = list; it && !found; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    auto* sin = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
    ::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    if (!core::isPrivateAddress(text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

TEST(PeerLink, ConnectionFromNonPrivateAddressIsRefusedAndAcceptingGoesOn) {
  const std::optional<std::string> address = localNonPrivateIpv4();
  if (!address) GTEST_SKIP() << "no interface with a non-private IPv4 address on this machine";
  LogWatch logs;
  core::PeerOptions options = testPeerOptions();
  options.loopbackOnly = false;  // dual stack on every interface
  PeerNode b("beta", options);
  ASSERT_TRUE(b.start());
  RawPeer outsider;
  ASSERT_TRUE(outsider.connect(b.port(), *address));
  ASSERT_TRUE(logs.waitFor("refused connection from non-private address ::ffff:" + *address, kOutcomeWait, "peer"))
      << logs.dump();
  EXPECT_EQ(logs.find("refused connection")->level, core::LogLevel::Warn);
  EXPECT_TRUE(outsider.waitClosed(kOutcomeWait));

  // The next accept still runs; loopback arrives IPv4-mapped and is private.
  const core::Keypair key = core::generateKeypair();
  RawPeer local;
  ASSERT_TRUE(local.connect(b.port()));
  EXPECT_TRUE(local.handshake(key, peerPrologue()));
  ASSERT_TRUE(logs.waitFor("closed: unknown peer", kOutcomeWait)) << logs.dump();
  // The link names the connection by its plain IPv4 address.
  EXPECT_TRUE(logs.find("connection 127.0.0.1:"));
}

TEST(PeerLink, AllowAnyAddressAcceptsANonPrivateAddress) {
  const std::optional<std::string> address = localNonPrivateIpv4();
  if (!address) GTEST_SKIP() << "no interface with a non-private IPv4 address on this machine";
  core::PeerOptions options = testPeerOptions();
  options.loopbackOnly = false;
  options.allowAnyAddress = true;
  PeerNode b("beta", options);
  const core::Keypair key = core::generateKeypair();
  b.trustKey(key.publicKey);
  ASSERT_TRUE(b.start());
  RawPeer outsider;
  ASSERT_TRUE(outsider.connect(b.port(), *address));
  ASSERT_TRUE(outsider.handshake(key, peerPrologue()));
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  ASSERT_TRUE(b.waitForState(id, PeerState::Connecting));
  // Arrived IPv4-mapped on the dual-stack listener, shown as plain IPv4.
  EXPECT_EQ(b.status(id)->address.rfind(*address + ":", 0), 0u) << b.status(id)->address;
}

}  // namespace
}  // namespace zorvane::test
