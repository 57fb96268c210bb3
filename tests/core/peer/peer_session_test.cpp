// Paired sessions between two real PeerManagers: Hello, messages, the status
// list, send limits, forgetting and stopping.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/file_io.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using core::Message;
using core::MsgType;
using core::PeerState;

// Two pre-paired nodes; a dials b and both come Online.
struct OnlinePair : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(startOnlinePair(a, b)) << logs.dump(); }

  LogWatch logs;
  PeerNode a{"alpha"};
  PeerNode b{"beta"};
};

TEST_F(OnlinePair, HelloFillsStatusAndStoreAndMessagesArriveIntact) {
  const core::PeerStatus ofB = *a.status(b.id());
  EXPECT_EQ(ofB.name, "beta");
  EXPECT_EQ(ofB.platform, "linux");
  EXPECT_TRUE(ofB.inputSource);
  EXPECT_TRUE(ofB.paired);
  EXPECT_EQ(ofB.address, "127.0.0.1:" + std::to_string(b.port()));
  EXPECT_GT(ofB.lastActivity, 0);
  EXPECT_EQ(a.connected(), std::vector<std::string>{b.id()});

  // a dialled b; b shows a (whose connection came from a passing port) with
  // the port a listens on, which a's Hello told it.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto ofA = b.status(a.id());
        return ofA && ofA->address == "127.0.0.1:" + std::to_string(a.port());
      },
      kOutcomeWait))
      << b.status(a.id())->address;

  // b learns where a listens from Hello tag 6 and keeps it as a's last address.
  ASSERT_TRUE(waitFor(
      [&] {
        auto text = core::readFile(b.dir().path() / "peers.json");
        return text && text->find("\"127.0.0.1:" + std::to_string(a.port()) + "\"") != std::string::npos;
      },
      kOutcomeWait));

  // Pings from both sides give round-trip times.
  ASSERT_TRUE(waitFor([&] { return a.status(b.id())->rttMs >= 0 && b.status(a.id())->rttMs >= 0; }, kOutcomeWait));

  Message status(MsgType::Status, 77);
  status.setString(3, "hello there").setU64(9, 0x0102030405060708ull);
  EXPECT_TRUE(a.manager().send(b.id(), status));
  Message sleep(MsgType::WillSleep);
  a.manager().broadcast(sleep);
  ASSERT_TRUE(b.waitForMessages(2));
  const auto got = b.messages();
  EXPECT_EQ(got[0].peerId, a.id());
  EXPECT_EQ(got[0].message, status);
  EXPECT_EQ(got[1].message.type, MsgType::WillSleep);
  // The link keeps Hello, Ping and Pong to itself.
  for (const auto& m : got) {
    EXPECT_NE(m.message.type, MsgType::Hello);
    EXPECT_NE(m.message.type, MsgType::Ping);
    EXPECT_NE(m.message.type, MsgType::Pong);
  }
}

TEST_F(OnlinePair, MessageOfMaximumSizeIsSentAndOneByteMoreIsRefused) {
  // Encoding: 5 header bytes, 6 field header bytes, then the value.
  Message tooLarge(MsgType::ClipChunk);
  tooLarge.setBytes(44, std::vector<uint8_t>(65520 - 11, 0xAB));
  ASSERT_EQ(tooLarge.encode().size(), 65520u);
  Message largest(MsgType::ClipChunk);
  largest.setBytes(44, std::vector<uint8_t>(65519 - 11, 0xCD));
  ASSERT_EQ(largest.encode().size(), 65519u);

  a.manager().send(b.id(), tooLarge);
  ASSERT_TRUE(logs.waitFor("message too large: ClipChunk", kOutcomeWait, "peer"));
  EXPECT_EQ(logs.find("message too large: ClipChunk")->level, core::LogLevel::Warn);
  a.manager().send(b.id(), largest);
  ASSERT_TRUE(b.waitForMessages(1));
  EXPECT_EQ(b.messages()[0].message, largest);
  EXPECT_EQ(b.messages().size(), 1u);
  EXPECT_EQ(a.status(b.id())->state, PeerState::Online);
  EXPECT_EQ(b.status(a.id())->state, PeerState::Online);
}

TEST_F(OnlinePair, SendToUnknownPeerReturnsTrueAndSendsNothing) {
  EXPECT_TRUE(a.manager().send(std::string(32, '0'), Message(MsgType::Status, 1)));
  EXPECT_TRUE(a.manager().send(b.id(), Message(MsgType::Status, 2)));
  // Sends run in posting order over one connection: a stray first message
  // would arrive before the second.
  ASSERT_TRUE(waitFor([&] {
    const auto got = b.messages();
    return !got.empty() && got.back().message.id == 2;
  }, kOutcomeWait));
  EXPECT_EQ(b.messages().size(), 1u);
}

TEST_F(OnlinePair, ForgettingEndsTheSessionAndRemovesThePeer) {
  a.manager().forgetPeer(b.id());
  ASSERT_TRUE(logs.waitFor("session with beta ended: unpaired", kOutcomeWait, "peer")) << logs.dump();
  ASSERT_TRUE(waitFor([&] { return !a.status(b.id()).has_value(); }, kOutcomeWait));
  // The row goes before the disconnect callback runs.
  EXPECT_TRUE(waitFor([&] { return a.disconnected() == std::vector<std::string>{b.id()}; }, kOutcomeWait))
      << a.disconnected().size();
  EXPECT_FALSE(a.storeFileHasKey(b.identity().publicKey));
  // b still trusts a; a would now meet b as an unknown key.
  EXPECT_TRUE(b.storeFileHasKey(a.identity().publicKey));
  ASSERT_TRUE(b.waitForState(a.id(), PeerState::Offline));
  // a forgot its dial target too: nothing redials b.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(a.status(b.id()).has_value());
}

TEST_F(OnlinePair, StopEndsEverySessionAndLeavesStoredPeersOffline) {
  ASSERT_TRUE(a.stop());  // the network thread ran out of work: no tick re-armed
  EXPECT_TRUE(logs.find("session with beta ended: shutting down", "peer")) << logs.dump();
  EXPECT_EQ(a.disconnected(), std::vector<std::string>{b.id()});
  const auto rows = a.manager().peers();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].peerId, b.id());
  EXPECT_EQ(rows[0].state, PeerState::Offline);
  EXPECT_EQ(rows[0].rttMs, -1);
  ASSERT_TRUE(b.waitForState(a.id(), PeerState::Offline));
  EXPECT_TRUE(logs.find("session with alpha ended: peer closed the connection", "peer")) << logs.dump();
}

TEST(PeerHelloName, AHugeNameWithControlsIsCutAndCleanedBeforeItIsShownStoredOrLogged) {
  LogWatch logs;
  std::string huge;
  while (huge.size() < 60000) huge += "Evil\n\x1B]0;PC\x07 ";  // 10 characters once cleaned
  PeerNode a("alpha");
  PeerNode b(huge);
  a.trustKey(b.identity().publicKey);  // paired earlier, no name known yet
  b.trust(a);
  ASSERT_TRUE(a.start() && b.start());
  a.manager().addDialTarget("127.0.0.1", b.port(), true);
  ASSERT_TRUE(a.waitForState(b.id(), PeerState::Online)) << logs.dump();
  ASSERT_TRUE(a.waitForConnectCallback(b.id())) << logs.dump();

  std::string clean;
  for (int i = 0; i < 7; ++i) clean += "Evil]0;PC ";
  clean.resize(64);
  EXPECT_EQ(a.status(b.id())->name, clean);
  ASSERT_TRUE(waitFor(
      [&] {
        auto text = core::readFile(a.dir().path() / "peers.json");
        return text && text->find("\"" + clean + "\"") != std::string::npos;
      },
      kOutcomeWait));
  EXPECT_LT(core::readFile(a.dir().path() / "peers.json")->size(), 1000u);
  EXPECT_TRUE(logs.find("connected to " + clean, "peer")) << logs.dump();
  for (const core::LogEntry& entry : logs.entries()) {
    EXPECT_LT(entry.message.size(), 500u) << entry.message.substr(0, 200);
  }
}

TEST(PeerStatusList, StoredPeersStartOfflineWithTheirLastAddresses) {
  PeerNode a("alpha"), b("beta"), c("gamma");
  a.trust(b, "10.0.0.5:0");  // not dialled: port 0
  a.trust(c, "printer");     // not dialled: no port
  PeerNode d("delta");
  a.trust(d, "::ffff:10.77.0.2:0");  // as an earlier version stored it; not dialled: port 0
  ASSERT_TRUE(a.start());
  const auto rows = a.manager().peers();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].peerId, b.id());
  EXPECT_EQ(rows[0].name, "beta");
  EXPECT_EQ(rows[0].address, "10.0.0.5:0");
  EXPECT_EQ(rows[1].address, "printer");
  EXPECT_EQ(rows[2].address, "10.77.0.2:0") << "an IPv4-mapped address shows as IPv4";
  for (const auto& row : rows) {
    EXPECT_EQ(row.state, PeerState::Offline);
    EXPECT_EQ(row.rttMs, -1);
    EXPECT_TRUE(row.paired);
    EXPECT_EQ(row.platform, "");
  }
}

TEST(PeerListen, ReportsTheChosenPortAndRefusesATakenOne) {
  LogWatch logs;
  PeerNode a("alpha");
  ASSERT_TRUE(a.start(0));
  ASSERT_NE(a.port(), 0);
  EXPECT_TRUE(logs.find("listening on TCP port " + std::to_string(a.port()), "peer"));

  PeerNode b("beta");
  EXPECT_FALSE(b.start(a.port()));
  auto line = logs.find("cannot listen on port " + std::to_string(a.port()) + ": ");
  ASSERT_TRUE(line) << logs.dump();
  EXPECT_EQ(line->level, core::LogLevel::Error);
  EXPECT_GT(line->message.size(), std::string("cannot listen on port 12345: ").size());
  EXPECT_EQ(b.port(), 0);
}

TEST(PeerListen, LoopbackOnlyListensOnIpv4LoopbackAlone) {
  PeerNode a("alpha");
  ASSERT_TRUE(a.start());
  asio::io_context io;
  asio::ip::tcp::socket v6(io), v4(io);
  std::error_code ec6, ec4;
  v6.connect({asio::ip::address_v6::loopback(), a.port()}, ec6);
  v4.connect({asio::ip::address_v4::loopback(), a.port()}, ec4);
  EXPECT_TRUE(ec6) << "[::1] was accepted";
  EXPECT_FALSE(ec4) << ec4.message();
}

}  // namespace
}  // namespace zorvane::test
