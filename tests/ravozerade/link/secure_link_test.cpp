// The receiver's secure stream link over loopback against zv_mac_peer, the
// Mac's side run as a real process: authentication against the paired keys,
// messages both ways in order, the size limit, the close reasons, and the
// order of the last handshake message and the first transport frame on the
// wire.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ravozerade/src/link/secure_link.h"
#include "ravozerade/src/stream/fragment_assembler.h"
#include "ravozerade/src/stream/stream_messages.h"
#include "tests/support/log_watch.h"
#include "tests/support/receiver/mac_peer.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using test::intField;
using test::textField;

constexpr auto kWait = std::chrono::seconds(30);
constexpr char kRejected[] = "handshake message rejected (wrong peer, protocol or prologue)";

// The receiver's side: its own network thread and one link, with everything
// the callbacks saw.
class ReceiverEnd {
 public:
  explicit ReceiverEnd(std::vector<core::PublicKey> paired) : paired_(std::move(paired)) {
    identity_ = core::generateKeypair();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~ReceiverEnd() {
    if (link_) asio::post(io_, [link = link_] { link->close("test over"); });
    work_.reset();
    thread_.join();
    link_.reset();
  }

  // Connects to the Mac and starts the link on the network thread.
  bool connect(uint16_t port) {
    asio::ip::tcp::socket socket(io_);
    std::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return false;
    SecureLinkCallbacks callbacks;
    callbacks.isPaired = [this](const std::array<uint8_t, 32>& key) {
      return std::find(paired_.begin(), paired_.end(), key) != paired_.end();
    };
    callbacks.onAuthenticated = [this](const std::array<uint8_t, 32>& key) {
      std::lock_guard lock(mutex_);
      authenticated_.push_back(key);
    };
    callbacks.onMessage = [this](std::span<const uint8_t> message) {
      std::lock_guard lock(mutex_);
      messages_.emplace_back(message.begin(), message.end());
    };
    callbacks.onClosed = [this](const std::string& reason) {
      std::lock_guard lock(mutex_);
      closed_.push_back(reason);
    };
    link_ = SecureLink::create(std::move(socket), false, identity_, std::move(callbacks));
    asio::post(io_, [link = link_] { link->start(); });
    return true;
  }

  SecureLink& link() { return *link_; }
  const core::Keypair& identity() const { return identity_; }
  std::string publicHex() const { return core::hexEncode(identity_.publicKey); }

  std::vector<Bytes> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::vector<core::PublicKey> authenticated() const {
    std::lock_guard lock(mutex_);
    return authenticated_;
  }
  bool waitMessages(std::size_t n) {
    return test::waitFor([&] { return messages().size() >= n; }, kWait);
  }
  bool waitClosed() {
    return test::waitFor([&] { return !closed().empty(); }, kWait);
  }
  bool waitAuthenticated() {
    return test::waitFor([&] { return !authenticated().empty(); }, kWait);
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
  std::vector<core::PublicKey> paired_;
  core::Keypair identity_;
  std::shared_ptr<SecureLink> link_;
  mutable std::mutex mutex_;
  std::vector<core::PublicKey> authenticated_;
  std::vector<Bytes> messages_;
  std::vector<std::string> closed_;
};

// A Mac with a fixed key, so the receiver can be told to trust it before the
// process starts.
struct MacKey {
  core::Keypair pair = core::generateKeypair();
  std::string privateHex() const { return core::hexEncode(pair.privateKey); }
};

// Both ends done with the handshake: the receiver, as initiator, finishes
// with its own write of message 3, before the Mac has read it, so commands to
// the Mac wait for the Mac's side too.
::testing::AssertionResult bothAuthenticated(ReceiverEnd& receiver, test::MacPeer& peer) {
  if (!receiver.waitAuthenticated()) return ::testing::AssertionFailure() << "receiver not authenticated";
  if (!peer.waitEvent("authenticated", kWait)) {
    return ::testing::AssertionFailure() << "Mac not authenticated\n" << peer.transcript();
  }
  return ::testing::AssertionSuccess();
}

// The messages the Mac recorded for one connection, in order.
std::vector<json::Value> recorded(const test::MacPeer& mac) {
  std::vector<json::Value> out;
  for (const auto& e : mac.events()) {
    if (test::eventName(e) == "message") out.push_back(e);
  }
  return out;
}

TEST(SecureLink, PairedMacAuthenticatesAndThreeMessagesGoEachWayInOrder) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex(), "--expect", receiver.publicHex(), "--on-auth",
                          "config 1280 720 60; stats 100 200 3000 60 2; audio 48000 2 4"}));
  ASSERT_EQ(peer.publicKey(), mac.pair.publicKey);
  ASSERT_TRUE(receiver.connect(peer.port()));

  ASSERT_TRUE(receiver.waitAuthenticated());
  EXPECT_TRUE(receiver.link().established());
  EXPECT_EQ(receiver.authenticated(), std::vector<core::PublicKey>{mac.pair.publicKey});
  auto auth = peer.waitEvent("authenticated", kWait);
  ASSERT_TRUE(auth) << peer.transcript();
  EXPECT_EQ(textField(*auth, "remote"), receiver.publicHex());

  receiver.link().send(encodeKeyInput({0x04, true}));
  receiver.link().send(encodeScrollInput({-120, 0}));
  receiver.link().send(encodeFrameShown({77, 123456789012ull}));

  ASSERT_TRUE(receiver.waitMessages(3));
  const auto got = receiver.messages();
  ASSERT_EQ(got.size(), 3u);
  auto config = parseVideoConfig(got[0]);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->width, 1280);
  EXPECT_EQ(config->height, 720);
  EXPECT_EQ(config->refreshHz, 60);
  EXPECT_EQ(parseStats(got[1]), (StreamStats{100, 200, 3000, 60, 2}));
  auto audio = parseAudioPcm(got[2]);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->samples.size(), 4u);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer.waitEvent("message", kWait)) << peer.transcript();
  const auto seen = recorded(peer);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(textField(seen[0], "hex"), "07040001");
  EXPECT_EQ(textField(seen[1], "hex"), "0688ff0000");
  EXPECT_EQ(intField(seen[2], "frameId"), 77);
  EXPECT_EQ(intField(seen[2], "timestampUs"), 123456789012);
  EXPECT_EQ(intField(seen[2], "bytes"), 13);
  EXPECT_TRUE(receiver.closed().empty());
}

TEST(SecureLink, UnpairedMacIsClosedBeforeAnyMessage) {
  test::LogWatch log;
  ReceiverEnd receiver({});  // nothing paired
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--on-auth", "config; stats 1 2 3 4 5"}));
  ASSERT_TRUE(receiver.connect(peer.port()));

  ASSERT_TRUE(receiver.waitClosed());
  // The Mac finished its side and sent; none of it may reach the receiver.
  ASSERT_TRUE(peer.waitEvent("closed", kWait)) << peer.transcript();
  EXPECT_EQ(receiver.closed(), std::vector<std::string>{"not a paired computer"});
  EXPECT_TRUE(receiver.messages().empty());
  EXPECT_TRUE(receiver.authenticated().empty());
  EXPECT_FALSE(receiver.link().established());
  EXPECT_EQ(log.count("stream link closed: not a paired computer", "ravozerade"), 1) << log.dump();
}

TEST(SecureLink, AnotherPrologueFailsAtHandshakeMessageTwo) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex(), "--prologue", "Wylnuuk-YssQbcvwbj/1"}));
  ASSERT_TRUE(receiver.connect(peer.port()));

  ASSERT_TRUE(receiver.waitClosed());
  EXPECT_EQ(receiver.closed(), std::vector<std::string>{std::string("handshake: ") + kRejected});
  EXPECT_TRUE(receiver.authenticated().empty());
  // The Mac did write message 2: the failure is the receiver's reading of it.
  auto second = peer.waitEvent("handshake", kWait, [](const json::Value& e) {
    return intField(e, "message") == 2 && textField(e, "dir") == "out";
  });
  EXPECT_TRUE(second) << peer.transcript();
}

TEST(SecureLink, LargestMessageIsDeliveredAndOneByteMoreFailsToEncrypt) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex()}));
  ASSERT_TRUE(receiver.connect(peer.port()));
  ASSERT_TRUE(receiver.waitAuthenticated());

  Bytes largest(65519, 0x5A);
  largest[0] = 4;
  receiver.link().send(largest);
  auto seen = peer.waitEvent("message", kWait);
  ASSERT_TRUE(seen) << peer.transcript();
  EXPECT_EQ(intField(*seen, "bytes"), 65519);

  receiver.link().send(Bytes(65520, 0x5A));
  receiver.link().send(encodeKeyframeRequest());  // behind the failed one: lost with the link
  ASSERT_TRUE(receiver.waitClosed());
  EXPECT_EQ(receiver.closed(), std::vector<std::string>{"encryption failed"});
  EXPECT_FALSE(receiver.link().established());
  ASSERT_TRUE(peer.waitEvent("closed", kWait)) << peer.transcript();
  EXPECT_EQ(recorded(peer).size(), 1u);
}

// The Mac ends the connection; the receiver keeps sending meanwhile, so
// reads and writes fail after the first failure too. A reset is never taken
// for the Mac ending the stream, whichever call the system tells of it.
class SecureLinkPeerClose : public ::testing::TestWithParam<const char*> {};

TEST_P(SecureLinkPeerClose, GivesExactlyOneCloseAndOneLogLine) {
  const std::string mode = GetParam();
  test::LogWatch log;
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex()}));
  ASSERT_TRUE(receiver.connect(peer.port()));
  ASSERT_TRUE(bothAuthenticated(receiver, peer));

  std::atomic<bool> stop{false};
  std::thread sender;
  if (mode == "reset") {
    sender = std::thread([&] {
      while (!stop.load()) {
        receiver.link().send(Bytes(4000, 4));
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ASSERT_TRUE(peer.command("close " + mode));
  ASSERT_TRUE(receiver.waitClosed());
  // Sends after the close are dropped; give failing handlers time to run.
  for (int i = 0; i < 20; ++i) receiver.link().send(encodeKeyframeRequest());
  std::this_thread::sleep_for(300ms);
  stop.store(true);
  if (sender.joinable()) sender.join();

  const auto reasons = receiver.closed();
  ASSERT_EQ(reasons.size(), 1u);
  if (mode == "orderly") {
    EXPECT_EQ(reasons[0], "peer closed the connection");
  } else {
    const bool readOrWrite = reasons[0].rfind("read: ", 0) == 0 || reasons[0].rfind("write: ", 0) == 0;
    EXPECT_TRUE(readOrWrite) << reasons[0];
  }
  EXPECT_EQ(log.count("stream link closed: ", "ravozerade"), 1) << log.dump();
  EXPECT_EQ(log.count("stream link closed: " + reasons[0], "ravozerade"), 1) << log.dump();
}

INSTANTIATE_TEST_SUITE_P(Modes, SecureLinkPeerClose, ::testing::Values("orderly", "reset"));

TEST(SecureLink, MacClosingDuringTheHandshakeEndsTheLink) {
  for (const char* after : {"1", "2"}) {
    MacKey mac;
    ReceiverEnd receiver({mac.pair.publicKey});
    test::MacPeer peer;
    ASSERT_TRUE(peer.start({"--key", mac.privateHex(), "--handshake-close", after}));
    ASSERT_TRUE(receiver.connect(peer.port()));
    ASSERT_TRUE(receiver.waitClosed()) << after;
    const auto reasons = receiver.closed();
    ASSERT_EQ(reasons.size(), 1u);
    // After message 2 the receiver may still be writing message 3 when the
    // Mac's close arrives; a reset then shows on the read or the write.
    const bool expected = reasons[0] == "peer closed the connection" || reasons[0].rfind("read: ", 0) == 0 ||
                          reasons[0].rfind("handshake write: ", 0) == 0;
    EXPECT_TRUE(expected) << after << ": " << reasons[0];
    // The initiator's handshake ends with its own write of message 3, so
    // after message 2 it counts as established until the close arrives.
    if (std::string(after) == "1") {
      EXPECT_TRUE(receiver.authenticated().empty());
    }
    EXPECT_TRUE(receiver.messages().empty()) << after;
    EXPECT_FALSE(receiver.link().established()) << after;
  }
}

TEST(SecureLink, ByteWiseReaderSeesHandshakeMessageThreeBeforeTheFirstTransportFrame) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex(), "--read-bytes", "1"}));
  ASSERT_TRUE(receiver.connect(peer.port()));
  // Queued before the handshake ends: they go out right after message 3.
  receiver.link().send(Bytes(30000, 4));
  receiver.link().send(encodeKeyInput({0x05, true}));
  receiver.link().send(encodeKeyInput({0x05, false}));

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer.waitEvent("message", kWait)) << peer.transcript();
  EXPECT_TRUE(receiver.closed().empty());

  // The Mac's view of its connection, in order: messages 1 (in), 2 (out),
  // 3 (in), then authentication, then the three messages. Reading message 3
  // wrongly (a transport frame in its place) would have refused the peer.
  std::vector<std::string> order;
  for (const auto& e : peer.events()) {
    const std::string name = test::eventName(e);
    if (name == "handshake") order.push_back("handshake " + std::to_string(intField(e, "message")) + " " +
                                             textField(e, "dir"));
    if (name == "authenticated" || name == "refused") order.push_back(name);
    if (name == "message") order.push_back("message " + std::to_string(intField(e, "bytes")));
  }
  const std::vector<std::string> expected = {"handshake 1 in", "handshake 2 out", "handshake 3 in", "authenticated",
                                             "message 30000",  "message 4",       "message 4"};
  EXPECT_EQ(order, expected) << peer.transcript();
  const auto seen = recorded(peer);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(textField(seen[1], "hex"), "07050001");
  EXPECT_EQ(textField(seen[2], "hex"), "07050000");
}

TEST(SecureLink, ZeroLengthFrameAfterTheHandshakeFailsToDecrypt) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex(), "--on-auth", "config"}));
  ASSERT_TRUE(receiver.connect(peer.port()));
  ASSERT_TRUE(receiver.waitMessages(1));
  ASSERT_TRUE(peer.command("raw-frame"));
  ASSERT_TRUE(receiver.waitClosed());
  EXPECT_EQ(receiver.closed(), std::vector<std::string>{"decryption failed (tampered or out-of-order data)"});
  EXPECT_EQ(receiver.messages().size(), 1u);
}

TEST(SecureLink, TwoFramesAndHalfAThirdInOneReadGiveTwoMessagesThenTheThird) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex()}));
  ASSERT_TRUE(receiver.connect(peer.port()));
  ASSERT_TRUE(bothAuthenticated(receiver, peer));
  // Frames on the wire: 2 + 13 + 16 (VideoConfig), 2 + 21 + 16 (Stats),
  // 2 + 14 + 16 (AudioPcm of 4 samples).
  for (const char* line : {"hold", "config", "stats 1 2 3 4 5", "audio 48000 2 4", "flush 86"}) {
    ASSERT_TRUE(peer.command(line));
    ASSERT_TRUE(peer.waitEvent("ok", kWait)) << line << "\n" << peer.transcript();
  }
  ASSERT_TRUE(receiver.waitMessages(2));
  std::this_thread::sleep_for(200ms);  // the half frame must not come out as a message
  EXPECT_EQ(receiver.messages().size(), 2u);
  ASSERT_TRUE(peer.command("flush"));
  ASSERT_TRUE(receiver.waitMessages(3));
  const auto got = receiver.messages();
  EXPECT_TRUE(parseVideoConfig(got[0]));
  EXPECT_TRUE(parseStats(got[1]));
  EXPECT_TRUE(parseAudioPcm(got[2]));
  EXPECT_TRUE(receiver.closed().empty());
}

TEST(SecureLink, MessageAfterCloseIsDropped) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex()}));
  ASSERT_TRUE(receiver.connect(peer.port()));
  ASSERT_TRUE(bothAuthenticated(receiver, peer));
  ASSERT_TRUE(peer.command("close orderly"));
  ASSERT_TRUE(receiver.waitClosed());
  receiver.link().send(encodeKeyframeRequest());
  // A second connection shows the Mac is still there and heard nothing more.
  ReceiverEnd second({mac.pair.publicKey});
  ASSERT_TRUE(second.connect(peer.port()));
  ASSERT_TRUE(second.waitAuthenticated());
  second.link().send(encodeKeyInput({0x29, true}));
  ASSERT_TRUE(peer.waitEvent("message", kWait)) << peer.transcript();
  const auto seen = recorded(peer);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(intField(seen[0], "conn"), 2);
}

// The video the Mac sends is a real H.264 stream: reassembled frames match
// what the Mac encoded, the first is an IDR picture with its parameter sets,
// and a keyframe request brings the next keyframe.
TEST(SecureLink, MacSendsRealH264FramesThatReassembleWhole) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex(), "--gop", "10", "--fragment-bytes", "700"}));
  ASSERT_TRUE(receiver.connect(peer.port()));
  ASSERT_TRUE(bothAuthenticated(receiver, peer));
  ASSERT_TRUE(peer.command("video 4"));
  std::vector<json::Value> sent;
  for (int i = 0; i < 4; ++i) {
    auto e = peer.waitEvent("sent", kWait);
    ASSERT_TRUE(e) << peer.transcript();
    sent.push_back(*e);
  }
  int fragments = 0;
  for (const auto& e : sent) fragments += static_cast<int>(intField(e, "fragments"));
  ASSERT_TRUE(receiver.waitMessages(static_cast<std::size_t>(fragments)));

  FragmentAssembler assembler;
  std::vector<EncodedFrame> frames;
  for (const auto& m : receiver.messages()) {
    ASSERT_EQ(peekType(m), StreamMsgType::VideoFragment);
    if (auto frame = assembler.push(m)) frames.push_back(std::move(*frame));
  }
  ASSERT_EQ(frames.size(), 4u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frameId, static_cast<uint32_t>(intField(sent[i], "frameId")));
    EXPECT_EQ(frames[i].timestampUs, static_cast<uint64_t>(intField(sent[i], "timestampUs")));
    EXPECT_EQ(frames[i].keyframe, i == 0);
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), frames[i].data.data(), frames[i].data.size());
    EXPECT_EQ(core::hexEncode(digest), textField(sent[i], "sha256")) << "frame " << i;
  }
  // Annex B: a start code, and in the keyframe a sequence parameter set (7)
  // and an IDR slice (5).
  auto nalTypes = [](const Bytes& data) {
    std::vector<int> types;
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) types.push_back(data[i + 3] & 0x1F);
    }
    return types;
  };
  const auto first = nalTypes(frames[0].data);
  EXPECT_NE(std::find(first.begin(), first.end(), 7), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), 5), first.end());
  const auto later = nalTypes(frames[1].data);
  EXPECT_NE(std::find(later.begin(), later.end(), 1), later.end()) << "a P slice";

  receiver.link().send(encodeKeyframeRequest());
  ASSERT_TRUE(peer.waitEvent("message", kWait, [](const json::Value& e) { return intField(e, "type") == 3; }));
  ASSERT_TRUE(peer.command("video 1"));
  auto next = peer.waitEvent("sent", kWait);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->find("keyframe") != nullptr && next->find("keyframe")->boolValue());
}

// The UDP side of the test peer: the offer on the link, then sealed datagrams
// both ways (XChaCha20-Poly1305-IETF, nonce = the u64 counter + 16 zeros).
TEST(SecureLink, MacOffersUdpAudioAndAnswersOnTheOfferedPort) {
  MacKey mac;
  ReceiverEnd receiver({mac.pair.publicKey});
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--key", mac.privateHex()}));
  ASSERT_TRUE(receiver.connect(peer.port()));
  ASSERT_TRUE(bothAuthenticated(receiver, peer));
  ASSERT_TRUE(peer.command("offer"));
  ASSERT_TRUE(receiver.waitMessages(1));
  auto offer = parseAudioUdpOffer(receiver.messages()[0]);
  ASSERT_TRUE(offer);
  auto announced = peer.waitEvent("offer", kWait);
  ASSERT_TRUE(announced);
  EXPECT_EQ(offer->port, intField(*announced, "port"));
  EXPECT_EQ(core::hexEncode(offer->key), textField(*announced, "key"));

  auto seal = [&](uint64_t counter, const Bytes& plain) {
    Bytes datagram(8);
    for (int i = 0; i < 8; ++i) datagram[static_cast<std::size_t>(i)] = static_cast<uint8_t>(counter >> (8 * i));
    std::array<uint8_t, 24> nonce{};
    std::copy(datagram.begin(), datagram.end(), nonce.begin());
    datagram.resize(8 + plain.size() + 16);
    unsigned long long n = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(datagram.data() + 8, &n, plain.data(), plain.size(), nullptr, 0,
                                               nullptr, nonce.data(), offer->key.data());
    return datagram;
  };
  asio::io_context io;
  asio::ip::udp::socket udp(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const asio::ip::udp::endpoint mac_udp(asio::ip::make_address("127.0.0.1"), offer->port);
  udp.send_to(asio::buffer(seal((1ull << 63) + 1, {'H', 'I'})), mac_udp);
  auto hi = peer.waitEvent("udp", kWait);
  ASSERT_TRUE(hi) << peer.transcript();
  EXPECT_EQ(textField(*hi, "text"), "HI");
  EXPECT_EQ(textField(*hi, "counterHex"), "0100000000000080");

  ASSERT_TRUE(peer.command("udp-audio 48000 2 6"));
  std::array<uint8_t, 2048> buffer{};
  asio::ip::udp::endpoint from;
  udp.non_blocking(false);
  ASSERT_TRUE(test::waitFor([&] { return udp.available() > 0; }, kWait));
  const std::size_t n = udp.receive_from(asio::buffer(buffer), from);
  ASSERT_GE(n, 24u);
  std::array<uint8_t, 24> nonce{};
  std::copy(buffer.begin(), buffer.begin() + 8, nonce.begin());
  Bytes plain(n - 24);
  unsigned long long plainLength = 0;
  ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainLength, nullptr, buffer.data() + 8, n - 8,
                                                       nullptr, 0, nonce.data(), offer->key.data()),
            0);
  auto pcm = parseAudioPcm(plain);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->sampleRate, 48000u);
  EXPECT_EQ(pcm->samples.size(), 6u);
}

TEST(SecureLink, NotListeningMacRefusesTheConnection) {
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--not-listening"}));
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), peer.port()}, ec);
  EXPECT_EQ(ec, asio::error::connection_refused) << ec.message();
}

}  // namespace
}  // namespace zorvane::ravozerade
