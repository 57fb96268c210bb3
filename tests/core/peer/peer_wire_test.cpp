// What a hand-driven client sees and may do on the peer port: the exact form
// of Hello, what happens to frames that follow a closing frame, who decides
// that an unknown key becomes a paired peer, and a dial that stays in flight.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A raw client whose key the node already trusts, past its handshake.
struct TrustedClient : ::testing::Test {
  void SetUp() override {
    b.trustKey(key.publicKey);
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(raw.connect(b.port()));
    ASSERT_TRUE(raw.handshake(key, peerPrologue()));
    ASSERT_TRUE(b.waitForState(id, PeerState::Connecting));
  }

  LogWatch logs;
  PeerNode b{"beta"};
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  RawPeer raw;
};

TEST_F(TrustedClient, HelloCarriesItsSixFieldsInWireOrder) {
  const std::optional<Message> hello = raw.readUntil(MsgType::Hello, kOutcomeWait);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->id, 0u);
  std::vector<uint16_t> tags;
  for (const core::MessageField& field : hello->fields) tags.push_back(field.tag);
  EXPECT_EQ(tags, (std::vector<uint16_t>{1, 3, 5, 6, 7, 4}));
  EXPECT_EQ(hello->getString(1), "1");
  EXPECT_EQ(hello->getString(3), "beta");
  EXPECT_EQ(hello->getU64(5), 1u);  // PeerNode announces itself as an input source
  EXPECT_EQ(hello->getU64(6), b.port());
  EXPECT_EQ(hello->getString(7), "linux");
  EXPECT_EQ(hello->getString(4), "0.0.1");
}

TEST_F(TrustedClient, FramesBehindAClosingFrameInTheSameReadAreNotProcessed) {
  // One write: a message that does not decode, then a valid one. The first
  // ends the session; the second must never reach the agent.
  std::vector<uint8_t> bytes = core::makeFrame(raw.sealBytes(std::vector<uint8_t>{1, 2, 3}));
  const std::vector<uint8_t> second = core::makeFrame(raw.seal(Message(MsgType::Status, 42)));
  bytes.insert(bytes.end(), second.begin(), second.end());
  ASSERT_TRUE(raw.sendBytes(bytes));
  ASSERT_TRUE(logs.waitFor("session with " + id.substr(0, 8) + " ended: malformed message", kOutcomeWait))
      << logs.dump();
  b.onIo([] { return 0; });  // whatever that read led to has run
  EXPECT_TRUE(b.messages().empty());
  EXPECT_TRUE(raw.waitClosed(kOutcomeWait));
}

TEST(PeerTrust, OnlyTheLocalUsersConfirmationMakesAnUnknownKeyAPeer) {
  LogWatch logs;
  PeerNode b("beta");
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(b.openPairingWindow());
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  ASSERT_TRUE(raw.handshake(key, peerPrologue()));
  ASSERT_TRUE(raw.settlePairing("eager", kOutcomeWait));
  ASSERT_TRUE(b.waitForPairingRequest());

  // The other side says yes, twice, and talks as if it were paired.
  Message yes(MsgType::PairConfirm);
  yes.setU64(22, 1);
  ASSERT_TRUE(raw.sendMessage(yes));
  ASSERT_TRUE(raw.sendMessage(yes));
  Message hello(MsgType::Hello);
  hello.setString(1, "1").setString(3, "eager").setU64(6, 47803);
  ASSERT_TRUE(raw.sendMessage(hello));
  ASSERT_TRUE(raw.sendMessage(Message(MsgType::Status, 1)));
  ASSERT_TRUE(raw.sendMessage(Message(MsgType::Key, 2)));
  Message ping(MsgType::Ping);
  ping.setU64(20, 7);
  ASSERT_TRUE(raw.sendMessage(ping));
  ASSERT_TRUE(raw.readUntil(MsgType::Pong, kOutcomeWait));  // everything before the Ping was handled

  core::PeerStatus row = *b.status(id);
  EXPECT_EQ(row.state, PeerState::Pairing);
  EXPECT_FALSE(row.paired);
  EXPECT_TRUE(row.remoteConfirmed);
  EXPECT_FALSE(row.localConfirmed);
  EXPECT_FALSE(row.pairingCode.empty());
  EXPECT_TRUE(b.messages().empty());
  EXPECT_TRUE(b.connected().empty());
  EXPECT_FALSE(b.storeFileHasKey(key.publicKey));
  EXPECT_EQ(logs.count("paired with", "pairing"), 0);

  // The local user's yes completes it: stored, paired, and from now on the
  // agent hears this computer.
  b.manager().confirmPairing(id, row.pairingCode, true);
  const std::optional<Message> answer = raw.readUntil(MsgType::PairConfirm, kOutcomeWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->getU64(22), 1u);
  ASSERT_TRUE(b.waitForState(id, PeerState::Connecting)) << logs.dump();
  EXPECT_TRUE(b.storeFileHasKey(key.publicKey));
  // The Hello of the pairing session named a port; the store learns where a
  // peer listens only from a Hello on a paired session.
  EXPECT_EQ(core::readFile(b.dir().path() / "peers.json")->find("47803"), std::string::npos);
  EXPECT_TRUE(logs.find("paired with " + id.substr(0, 8), "pairing"));
  ASSERT_TRUE(raw.sendMessage(Message(MsgType::Status, 3)));
  ASSERT_TRUE(b.waitForMessages(1));
  EXPECT_EQ(b.messages()[0].peerId, id);
  EXPECT_EQ(b.messages()[0].message.id, 3u);
}

TEST(PeerTrust, AnUnknownKeyIsToldWhyBeforeTheConnectionEnds) {
  LogWatch logs;
  PeerNode b("beta");
  ASSERT_TRUE(b.start());  // pairing window closed
  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  ASSERT_TRUE(raw.handshake(core::generateKeypair(), peerPrologue()));
  const std::optional<Message> notice = raw.readMessage(kOutcomeWait);
  ASSERT_TRUE(notice) << logs.dump();
  EXPECT_EQ(notice->type, MsgType::Error);
  EXPECT_EQ(notice->id, 0u);
  EXPECT_EQ(notice->getString(23), "unknown peer (not paired; pairing mode is off)");
  EXPECT_TRUE(raw.waitClosed(kOutcomeWait));
  EXPECT_TRUE(logs.find("closed: unknown peer (not paired; pairing mode is off)", "peer"));
}

// A paired client tells the node why it will not have it. Only the reasons
// that say it does not know the node's key mark it; every other Error text
// is ignored and the session goes on.
TEST(PeerTrust, ANoticeThatTheOtherComputerDoesNotKnowThisOneMarksItAndEndsTheSession) {
  struct Case {
    const char* reason;
    const char* ended;  // nullptr: the session goes on
  };
  for (const Case c : {Case{"unpaired", "the other computer forgot this one"},
                       Case{"unknown peer (not paired; pairing mode is off)", "the other computer does not know this one"},
                       Case{"unknown peer (pairing)", "the other computer does not know this one"},
                       Case{"unknown peer", "the other computer does not know this one"},
                       Case{"disk full", nullptr}}) {
    SCOPED_TRACE(c.reason);
    LogWatch logs;
    PeerNode b("beta");
    const core::Keypair key = core::generateKeypair();
    const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
    b.trustKey(key.publicKey, "client");
    ASSERT_TRUE(b.start());
    RawPeer raw;
    ASSERT_TRUE(raw.connect(b.port()));
    ASSERT_TRUE(raw.handshake(key, peerPrologue()));
    ASSERT_TRUE(b.waitForState(id, PeerState::Connecting));
    Message notice(MsgType::Error);
    notice.setString(23, c.reason);
    ASSERT_TRUE(raw.sendMessage(notice));
    if (c.ended == nullptr) {
      Message ping(MsgType::Ping);
      ASSERT_TRUE(raw.sendMessage(ping));
      ASSERT_TRUE(raw.readUntil(MsgType::Pong, kOutcomeWait));
      EXPECT_FALSE(b.status(id)->notTrustedByPeer);
      EXPECT_EQ(b.status(id)->state, PeerState::Connecting);
      EXPECT_TRUE(b.messages().empty()) << "the link keeps Error messages to itself";
      continue;
    }
    ASSERT_TRUE(logs.waitFor("session with client ended: " + std::string(c.ended), kOutcomeWait, "peer"))
        << logs.dump();
    ASSERT_TRUE(b.waitForState(id, PeerState::Offline));
    EXPECT_TRUE(b.status(id)->notTrustedByPeer);
    EXPECT_TRUE(b.status(id)->paired);
    EXPECT_TRUE(b.storeFileHasKey(key.publicKey));
    EXPECT_TRUE(logs.find("client no longer trusts this computer", "pairing"));
  }
}

// A stored peer that said it does not know this computer, dialling again
// while the pairing window is closed: the node waits for its first word
// instead of greeting it as a paired peer.
struct MarkedClient : ::testing::Test {
  void SetUp() override {
    b.trustKey(key.publicKey, "client");
    ASSERT_TRUE(b.start());
    RawPeer first;
    ASSERT_TRUE(first.connect(b.port()));
    ASSERT_TRUE(first.handshake(key, peerPrologue()));
    Message forgot(MsgType::Error);
    forgot.setString(23, "unpaired");
    ASSERT_TRUE(first.sendMessage(forgot));
    ASSERT_TRUE(waitFor([&] { return b.status(id)->notTrustedByPeer; }, kOutcomeWait)) << logs.dump();
    ASSERT_TRUE(raw.connect(b.port()));
    ASSERT_TRUE(raw.handshake(key, peerPrologue()));
  }

  LogWatch logs;
  PeerNode b{"beta"};
  const core::Keypair key = core::generateKeypair();
  const std::string id = core::peerIdFromPublicKey(key.publicKey.data());
  RawPeer raw;
};

TEST_F(MarkedClient, AHelloFirstShowsItTrustsThisComputerAgain) {
  EXPECT_FALSE(raw.readMessage(300ms)) << "the node spoke first";
  EXPECT_EQ(b.status(id)->state, PeerState::Offline);
  Message hello(MsgType::Hello);
  hello.setString(1, "1").setString(3, "client").setU64(6, 0);
  ASSERT_TRUE(raw.sendMessage(hello));
  ASSERT_TRUE(raw.readUntil(MsgType::Hello, kOutcomeWait));
  ASSERT_TRUE(b.waitForState(id, PeerState::Online)) << logs.dump();
  EXPECT_FALSE(b.status(id)->notTrustedByPeer);
  EXPECT_TRUE(logs.find("client trusts this computer again", "pairing"));
}

TEST_F(MarkedClient, ANoticeThatItPairsIsAnsweredWithARefusalWhileTheWindowIsClosed) {
  Message pairing(MsgType::Error);
  pairing.setString(23, "unknown peer (pairing)");
  ASSERT_TRUE(raw.sendMessage(pairing));
  const std::optional<Message> answer = raw.readMessage(kOutcomeWait);
  ASSERT_TRUE(answer) << logs.dump();
  EXPECT_EQ(answer->type, MsgType::Error);
  EXPECT_EQ(answer->getString(23), "unknown peer (not paired; pairing mode is off)");
  EXPECT_TRUE(raw.waitClosed(kOutcomeWait));
  EXPECT_TRUE(b.status(id)->notTrustedByPeer);
  EXPECT_TRUE(b.pairingRequests().empty());
}

TEST_F(MarkedClient, SilenceEndsTheWaitAtTheHandshakeLimit) {
  EXPECT_TRUE(raw.waitClosed(3s + kOutcomeWait)) << logs.dump();
  EXPECT_TRUE(logs.waitFor("closed: handshake timeout", kOutcomeWait, "peer")) << logs.dump();
  EXPECT_EQ(b.status(id)->state, PeerState::Offline);
}

// Accepts connections on 127.0.0.1 and keeps them open without a word, so a
// dial to it stays in its handshake.
class SilentListener {
 public:
  SilentListener() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] {
      while (!done_) {
        std::error_code ec;
        acceptor_.non_blocking(true, ec);
        asio::ip::tcp::socket socket = acceptor_.accept(ec);
        if (ec) {
          std::this_thread::sleep_for(5ms);
          continue;
        }
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(socket));
      }
    });
  }
  ~SilentListener() {
    done_ = true;
    thread_.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::size_t accepted() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<asio::ip::tcp::socket> held_;
  std::thread thread_;
};

TEST(PeerDial, TargetWhoseDialIsStillInFlightIsNotDialledAgain) {
  SilentListener silent;
  PeerNode a("alpha");
  ASSERT_TRUE(a.start());
  a.manager().addDialTarget("127.0.0.1", silent.port(), false);
  ASSERT_TRUE(waitFor([&] { return silent.accepted() == 1; }, kOutcomeWait));
  // The back-off (250 ms) passes several times while the handshake waits for
  // an answer (3 s): the target still has one connection.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(silent.accepted(), 1u);
}

}  // namespace
}  // namespace zorvane::test
