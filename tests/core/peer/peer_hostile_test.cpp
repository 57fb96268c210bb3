// Hostile and malformed input on the peer port. Each case gets its own
// connection closed with its reason, while the listener and an existing
// session go on working.

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/peer/raw_peer.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using core::Message;
using core::MsgType;
using core::PeerState;

const std::string kRejected = "handshake message rejected (wrong peer, protocol or prologue)";
const std::string kTampered = "decryption failed (tampered or out-of-order frame)";

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

struct HostileCase {
  const char* name;
  bool trusted;  // the raw client's key is stored on the target (its session registers)
  std::function<bool(RawPeer&, const core::Keypair&)> attack;
  std::string reason;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const std::vector<HostileCase>& hostileCases() {
  static const std::vector<HostileCase> cases = {
      {"GarbageShortFrame", false,
       [](RawPeer& raw, const core::Keypair&) { return raw.sendBytes(bytesOf(std::string("\x00\x05hello", 7))); },
       kRejected},
      {"LengthPrefixWithTooFewBytes", false,
       [](RawPeer& raw, const core::Keypair&) { return raw.sendBytes(bytesOf(std::string("\x01\x00" "only ten b", 12))); },
       "handshake timeout"},
      {"FramesBeforeTheHandshakeFinished", false,
       [](RawPeer& raw, const core::Keypair&) {
         // A plaintext message is long enough to pass as the first handshake
         // message (an unauthenticated ephemeral key); the third one must
         // carry an encrypted static key and cannot.
         Message hello(MsgType::Hello);
         hello.setString(3, "intruder").setString(1, "1").setString(7, "linux").setString(4, "0.0.1");
         if (!raw.sendFrame(hello.encode())) return false;
         if (!raw.readFrame(kOutcomeWait)) return false;  // the responder's answer
         return raw.sendFrame(hello.encode());
       },
       kRejected},
      {"FrameOf65535BytesBeforeHandshake", false,
       [](RawPeer& raw, const core::Keypair&) { return raw.sendFrame(std::vector<uint8_t>(65535, 0x5A)); },
       kRejected},
      {"TamperedCiphertext", true,
       [](RawPeer& raw, const core::Keypair& key) {
         if (!raw.handshake(key, peerPrologue())) return false;
         std::vector<uint8_t> sealed = raw.seal(Message(MsgType::Status));
         sealed[sealed.size() / 2] ^= 0x01;
         return raw.sendFrame(sealed);
       },
       kTampered},
      {"FramesOutOfOrder", true,
       [](RawPeer& raw, const core::Keypair& key) {
         if (!raw.handshake(key, peerPrologue())) return false;
         std::vector<uint8_t> first = raw.seal(Message(MsgType::Status));
         std::vector<uint8_t> second = raw.seal(Message(MsgType::Status));
         return raw.sendFrame(second) && raw.sendFrame(first);
       },
       kTampered},
      {"CiphertextFrameOf65535RandomBytes", true,
       [](RawPeer& raw, const core::Keypair& key) {
         if (!raw.handshake(key, peerPrologue())) return false;
         std::vector<uint8_t> junk(65535);
         for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
         return raw.sendFrame(junk);
       },
       kTampered},
      {"MalformedMessage", true,
       [](RawPeer& raw, const core::Keypair& key) {
         if (!raw.handshake(key, peerPrologue())) return false;
         // Three bytes: shorter than any message header.
         return raw.sendFrame(raw.sealBytes(std::vector<uint8_t>{1, 2, 3}));
       },
       "malformed message"},
      {"WrongPrologue", false,
       [](RawPeer& raw, const core::Keypair& key) {
         std::vector<uint8_t> other = peerPrologue();
         other[0] ^= 0x20;
         (void)raw.handshake(key, other);  // fails on reading the responder's message
         raw.close();
         return true;
       },
       "peer closed the connection"},
      {"ClientClosesAtOnce", false,
       [](RawPeer& raw, const core::Keypair&) {
         raw.close();
         return true;
       },
       "peer closed the connection"},
  };
  return cases;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, ClosesThatConnectionOnlyWithItsReason) {
  const HostileCase& c = GetParam();
  LogWatch logs;
  core::PeerOptions options = testPeerOptions();
  // Keeps the slow-loris case short, and leaves the honest handshakes of the
  // other cases (and of the session beside them) room on a loaded machine.
  options.handshakeMs = 2000;
  PeerNode a("alpha"), b("beta", options);
  const core::Keypair attacker = core::generateKeypair();
  const std::string attackerId = core::peerIdFromPublicKey(attacker.publicKey.data());
  if (c.trusted) {
    b.trustKey(attacker.publicKey);
  }
  ASSERT_TRUE(startOnlinePair(a, b)) << logs.dump();

  RawPeer raw;
  ASSERT_TRUE(raw.connect(b.port()));
  const std::string rawAddress = raw.localAddressText();
  ASSERT_TRUE(c.attack(raw, attacker));
  const std::string expected = c.trusted ? "session with " + attackerId.substr(0, 8) + " ended: " + c.reason
                                         : "connection " + rawAddress + " closed: " + c.reason;
  ASSERT_TRUE(logs.waitFor(expected, kOutcomeWait, "peer")) << logs.dump();
  EXPECT_TRUE(raw.waitClosed(kOutcomeWait));

  // The existing session and the listener are unharmed.
  EXPECT_EQ(b.status(a.id())->state, PeerState::Online);
  a.manager().send(b.id(), Message(MsgType::Status, 5));
  ASSERT_TRUE(b.waitForMessages(1));
  EXPECT_EQ(b.messages().back().peerId, a.id());
  RawPeer next;
  ASSERT_TRUE(next.connect(b.port()));
  const core::Keypair friendly = core::generateKeypair();
  if (c.trusted) {
    EXPECT_TRUE(next.handshake(attacker, peerPrologue())) << "listener stopped taking handshakes";
  } else {
    // Unknown key, window closed: the handshake completes and then the link
    // closes it, which shows the listener still works.
    EXPECT_TRUE(next.handshake(friendly, peerPrologue()));
    EXPECT_TRUE(next.waitClosed(kOutcomeWait));
  }
}

INSTANTIATE_TEST_SUITE_P(Peer, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvane::test
