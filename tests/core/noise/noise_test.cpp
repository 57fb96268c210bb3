#include "zorvane/core/noise.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/src/noise/cipher_state.h"
#include "core/src/noise/symmetric_state.h"
#include "zorvane/core/crypto.h"

namespace zorvane::core {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kRejected = "handshake message rejected (wrong peer, protocol or prologue)";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes hexBytes(std::string_view hex) {
  auto decoded = hexDecode(hex);
  EXPECT_TRUE(decoded.has_value()) << hex;
  return decoded.value_or(Bytes{});
}

// Two fresh computers about to connect: a dialling initiator and a responder.
struct Pair {
  Keypair initiatorKey = generateKeypair();
  Keypair responderKey = generateKeypair();
  std::unique_ptr<NoiseHandshake> initiator;
  std::unique_ptr<NoiseHandshake> responder;
  Bytes msg1, msg2, msg3;

  explicit Pair(std::string_view initiatorPrologue = "Tefmbqp/4|9|_kzghzgj._rgi",
                std::string_view responderPrologue = "Tefmbqp/4|9|_kzghzgj._rgi") {
    initiator = NoiseHandshake::create(false, initiatorKey.privateKey.data(), bytesOf(initiatorPrologue));
    responder = NoiseHandshake::create(true, responderKey.privateKey.data(), bytesOf(responderPrologue));
  }

  // Runs the three messages; stops (returning false) at the first refusal.
  bool run() {
    auto m1 = initiator->writeMessage();
    if (!m1) return false;
    msg1 = *m1;
    if (!responder->readMessage(msg1)) return false;
    auto m2 = responder->writeMessage();
    if (!m2) return false;
    msg2 = *m2;
    if (!initiator->readMessage(msg2)) return false;
    auto m3 = initiator->writeMessage();
    if (!m3) return false;
    msg3 = *m3;
    return responder->readMessage(msg3);
  }
};

TEST(NoiseHandshakeTest, FullHandshakeAgreesOnHashCodeAndKeys) {
  Pair p;
  ASSERT_TRUE(p.initiator && p.responder);
  EXPECT_EQ(p.initiator->action(), HandshakeAction::Write);
  EXPECT_EQ(p.responder->action(), HandshakeAction::Read);
  EXPECT_FALSE(p.initiator->remotePublicKey().has_value());
  ASSERT_TRUE(p.run());

  // Empty payloads: e; e, ee, s, es; s, se.
  EXPECT_EQ(p.msg1.size(), 32u);
  EXPECT_EQ(p.msg2.size(), 96u);
  EXPECT_EQ(p.msg3.size(), 64u);

  EXPECT_EQ(p.initiator->action(), HandshakeAction::Split);
  EXPECT_EQ(p.responder->action(), HandshakeAction::Split);
  auto hashA = p.initiator->handshakeHash();
  auto hashB = p.responder->handshakeHash();
  ASSERT_EQ(hashA.size(), kNoiseHandshakeHashBytes);
  EXPECT_EQ(hashA, hashB);
  EXPECT_EQ(pairingCode(hashA), pairingCode(hashB));
  EXPECT_EQ(pairingCode(hashA).size(), 6u);

  ASSERT_TRUE(p.initiator->remotePublicKey().has_value());
  ASSERT_TRUE(p.responder->remotePublicKey().has_value());
  EXPECT_EQ(*p.initiator->remotePublicKey(), p.responderKey.publicKey);
  EXPECT_EQ(*p.responder->remotePublicKey(), p.initiatorKey.publicKey);
  EXPECT_EQ(p.initiator->error(), "");

  CipherPair a = p.initiator->split();
  CipherPair b = p.responder->split();
  ASSERT_TRUE(a.send && a.receive && b.send && b.receive);

  // Each side's send cipher opens at the other side, in both directions,
  // for an empty, a one-byte and a full frame.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kNoiseMaxPlaintextBytes}) {
    Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>(i * 7);
    auto sealedAB = a.send->encrypt(plain);
    ASSERT_TRUE(sealedAB.has_value());
    EXPECT_EQ(sealedAB->size(), size + kNoiseTagBytes);
    EXPECT_EQ(b.receive->decrypt(*sealedAB), plain);
    auto sealedBA = b.send->encrypt(plain);
    ASSERT_TRUE(sealedBA.has_value());
    EXPECT_EQ(a.receive->decrypt(*sealedBA), plain);
    // A side cannot open its own frames: the directions have their own keys.
    if (size > 0) {
      EXPECT_NE(*sealedAB, *sealedBA);
    }
  }

  // The hash is still there after split (the pairing code may be read late);
  // a second split has nothing to give.
  EXPECT_EQ(p.initiator->handshakeHash(), hashA);
  EXPECT_EQ(p.initiator->action(), HandshakeAction::Failed);
  CipherPair again = p.initiator->split();
  EXPECT_FALSE(again.send || again.receive);
}

TEST(NoiseHandshakeTest, FreshEphemeralsMakeEveryHandshakeDifferent) {
  Pair first;
  Pair second;
  second.initiatorKey = first.initiatorKey;
  ASSERT_TRUE(first.run());
  ASSERT_TRUE(second.run());
  EXPECT_NE(first.msg1, second.msg1);
  EXPECT_NE(first.initiator->handshakeHash(), second.initiator->handshakeHash());
}

// A pairing code is made from the hash, so there must be none to read until
// both ends hold the same one: not part way through, not after a refusal.
TEST(NoiseHandshakeTest, HandshakeHashOnlyOnceComplete) {
  Pair p;
  EXPECT_TRUE(p.initiator->handshakeHash().empty());
  EXPECT_TRUE(p.responder->handshakeHash().empty());
  auto m1 = p.initiator->writeMessage();
  ASSERT_TRUE(m1);
  ASSERT_TRUE(p.responder->readMessage(*m1));
  auto m2 = p.responder->writeMessage();
  ASSERT_TRUE(m2);
  EXPECT_TRUE(p.responder->handshakeHash().empty());
  ASSERT_TRUE(p.initiator->readMessage(*m2));
  EXPECT_TRUE(p.initiator->handshakeHash().empty());
  auto m3 = p.initiator->writeMessage();
  ASSERT_TRUE(m3);
  EXPECT_EQ(p.initiator->handshakeHash().size(), kNoiseHandshakeHashBytes);  // its part is done
  EXPECT_TRUE(p.responder->handshakeHash().empty());

  Bytes spoiled = *m3;
  spoiled.back() ^= 0x01;
  EXPECT_FALSE(p.responder->readMessage(spoiled));
  EXPECT_TRUE(p.responder->handshakeHash().empty());
}

TEST(NoiseHandshakeTest, DifferentProloguesFailAtTheInitiatorsRead) {
  Pair p("Tefmbqp/4|9|_kzghzgj._rgi", "Wylnuuk-YssQbcvwbj/0");
  auto m1 = p.initiator->writeMessage();
  ASSERT_TRUE(m1);
  // The first message carries nothing authenticated, so the responder cannot
  // tell yet.
  ASSERT_TRUE(p.responder->readMessage(*m1));
  auto m2 = p.responder->writeMessage();
  ASSERT_TRUE(m2);
  EXPECT_FALSE(p.initiator->readMessage(*m2));
  EXPECT_EQ(p.initiator->error(), kRejected);
  EXPECT_EQ(p.initiator->action(), HandshakeAction::Failed);
  EXPECT_FALSE(p.initiator->writeMessage().has_value());
}

TEST(NoiseHandshakeTest, EmptyPrologueWorks) {
  Pair p("", "");
  EXPECT_TRUE(p.run());
}

TEST(NoiseHandshakeTest, CallsOutOfTurnChangeNothing) {
  Pair p;
  // Responder must read first; initiator must write first.
  EXPECT_FALSE(p.responder->writeMessage().has_value());
  EXPECT_EQ(p.responder->action(), HandshakeAction::Read);
  EXPECT_EQ(p.responder->error(), "");
  EXPECT_FALSE(p.initiator->readMessage(Bytes(32, 9)));
  EXPECT_EQ(p.initiator->action(), HandshakeAction::Write);
  CipherPair early = p.initiator->split();
  EXPECT_FALSE(early.send || early.receive);
  EXPECT_EQ(p.initiator->action(), HandshakeAction::Write);
  // The refused calls left both able to finish normally.
  EXPECT_TRUE(p.run());
}

TEST(NoiseHandshakeTest, TwoInitiatorsNeverComplete) {
  Keypair a = generateKeypair();
  Keypair b = generateKeypair();
  auto one = NoiseHandshake::create(false, a.privateKey.data(), {});
  auto two = NoiseHandshake::create(false, b.privateKey.data(), {});
  ASSERT_TRUE(one->writeMessage());
  // Both want to write; neither accepts a message.
  EXPECT_FALSE(two->readMessage(Bytes(32, 1)));
  EXPECT_EQ(two->action(), HandshakeAction::Write);
}

// Each case spoils one message of an otherwise good exchange; the side that
// reads it must refuse with the rejection text and refuse everything after.
TEST(NoiseHandshakeTest, SpoiledMessagesAreRejected) {
  struct Case {
    const char* name;
    int message;  // 2: initiator reads msg2; 3: responder reads msg3; 1: responder reads msg1
    std::function<void(Bytes&)> spoil;
  };
  // Low-order points of Curve25519: DH with them gives all zeros.
  const Bytes zeroPoint(32, 0);
  Bytes onePoint(32, 0);
  onePoint[0] = 1;
  const Bytes order8Point = hexBytes("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");

  const Case cases[] = {
      {"msg2 bit flipped in the static key", 2, [](Bytes& m) { m[40] ^= 0x01; }},
      {"msg2 bit flipped in the tag", 2, [](Bytes& m) { m.back() ^= 0x80; }},
      {"msg2 ephemeral changed", 2, [](Bytes& m) { m[0] ^= 0x01; }},
      {"msg2 truncated by one byte", 2, [](Bytes& m) { m.pop_back(); }},
      {"msg2 cut to its ephemeral", 2, [](Bytes& m) { m.resize(32); }},
      {"msg2 empty", 2, [](Bytes& m) { m.clear(); }},
      {"msg2 with a byte appended", 2, [](Bytes& m) { m.push_back(0); }},
      {"msg2 all-zero ephemeral", 2, [&](Bytes& m) { std::copy(zeroPoint.begin(), zeroPoint.end(), m.begin()); }},
      {"msg2 ephemeral of order 1", 2, [&](Bytes& m) { std::copy(onePoint.begin(), onePoint.end(), m.begin()); }},
      {"msg2 ephemeral of order 8", 2,
       [&](Bytes& m) { std::copy(order8Point.begin(), order8Point.end(), m.begin()); }},
      {"msg3 bit flipped", 3, [](Bytes& m) { m[5] ^= 0x10; }},
      {"msg3 truncated", 3, [](Bytes& m) { m.resize(47); }},
      {"msg3 empty", 3, [](Bytes& m) { m.clear(); }},
      {"msg1 too short", 1, [](Bytes& m) { m.resize(31); }},
      {"msg1 empty", 1, [](Bytes& m) { m.clear(); }},
      {"msg1 over 64 KiB", 1, [](Bytes& m) { m.resize(65536); }},
      {"msg1 payload over the 4096-byte buffer", 1, [](Bytes& m) { m.resize(32 + 4097); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    auto m1 = p.initiator->writeMessage();
    ASSERT_TRUE(m1);
    NoiseHandshake* reader = nullptr;
    bool ok = false;
    if (c.message == 1) {
      c.spoil(*m1);
      reader = p.responder.get();
      ok = reader->readMessage(*m1);
    } else {
      ASSERT_TRUE(p.responder->readMessage(*m1));
      auto m2 = p.responder->writeMessage();
      ASSERT_TRUE(m2);
      if (c.message == 2) {
        c.spoil(*m2);
        reader = p.initiator.get();
        ok = reader->readMessage(*m2);
      } else {
        ASSERT_TRUE(p.initiator->readMessage(*m2));
        auto m3 = p.initiator->writeMessage();
        ASSERT_TRUE(m3);
        c.spoil(*m3);
        reader = p.responder.get();
        ok = reader->readMessage(*m3);
      }
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(reader->error(), kRejected);
    EXPECT_EQ(reader->action(), HandshakeAction::Failed);
    // Refused from now on, even with a message that would have been good.
    EXPECT_FALSE(reader->readMessage(Bytes(96, 0)));
    EXPECT_FALSE(reader->writeMessage().has_value());
    CipherPair none = reader->split();
    EXPECT_FALSE(none.send || none.receive);
    EXPECT_EQ(reader->error(), kRejected);
  }
}

TEST(NoiseHandshakeTest, LowOrderInitiatorEphemeralFailsTheRespondersWrite) {
  // The responder first uses the initiator's ephemeral in its own message
  // (ee), so a low-order key there fails its write.
  Pair p;
  ASSERT_TRUE(p.responder->readMessage(Bytes(32, 0)));
  EXPECT_FALSE(p.responder->writeMessage().has_value());
  EXPECT_EQ(p.responder->error(), "write_message failed");
  EXPECT_EQ(p.responder->action(), HandshakeAction::Failed);
}

TEST(NoiseHandshakeTest, LowOrderStaticKeyIsRefused) {
  // A hostile responder can send a low-order point as its static key: it
  // knows the key that encrypts s (from ee), so the tag on s checks out and
  // only the all-zero result of es stops the handshake. Forge that msg2 with
  // the same symmetric-state steps an honest responder takes.
  const Bytes prologue = bytesOf("Tefmbqp/4|9|_kzghzgj._rgi");
  Keypair initiatorKey = generateKeypair();
  auto initiator = NoiseHandshake::create(false, initiatorKey.privateKey.data(), prologue);
  auto m1 = initiator->writeMessage();
  ASSERT_TRUE(m1);
  const PublicKey initiatorEphemeral = [&] {
    PublicKey k{};
    std::copy_n(m1->begin(), 32, k.begin());
    return k;
  }();

  noise::SymmetricState forger(kNoiseProtocolName);
  forger.mixHash(prologue);
  forger.mixHash(initiatorEphemeral);
  Keypair e = generateKeypair();
  Bytes m2(e.publicKey.begin(), e.publicKey.end());
  forger.mixHash(e.publicKey);
  std::array<uint8_t, 32> shared{};
  ASSERT_EQ(crypto_scalarmult_curve25519(shared.data(), e.privateKey.data(), initiatorEphemeral.data()), 0);
  forger.mixKey(shared);
  ASSERT_TRUE(forger.encryptAndHash(Bytes(32, 0), m2));  // s: the all-zero point
  m2.resize(96, 0x55);                                  // es cannot be formed; any tail

  EXPECT_FALSE(initiator->readMessage(m2));
  EXPECT_EQ(initiator->error(), kRejected);
  EXPECT_FALSE(initiator->remotePublicKey().has_value());
}

TEST(NoiseHandshakeTest, CreateAcceptsAnyPrivateKey) {
  Keypair k = generateKeypair();
  EXPECT_NE(NoiseHandshake::create(true, k.privateKey.data(), {}), nullptr);
  const uint8_t zeros[32] = {};
  EXPECT_NE(NoiseHandshake::create(false, zeros, {}), nullptr);
}

TEST(NoiseHandshakeTest, ActionNames) {
  EXPECT_STREQ(toString(HandshakeAction::Write), "write");
  EXPECT_STREQ(toString(HandshakeAction::Read), "read");
  EXPECT_STREQ(toString(HandshakeAction::Split), "split");
  EXPECT_STREQ(toString(HandshakeAction::Failed), "failed");
  EXPECT_EQ(static_cast<int>(HandshakeAction::Write), 0);
  EXPECT_EQ(static_cast<int>(HandshakeAction::Failed), 3);
}

// A connected pair of transport ciphers.
struct Link {
  CipherPair a;
  CipherPair b;
  Link() {
    Pair p;
    EXPECT_TRUE(p.run());
    a = p.initiator->split();
    b = p.responder->split();
  }
};

TEST(TransportCipherTest, FrameSizeLimits) {
  Link link;
  auto full = link.a.send->encrypt(Bytes(65519, 0xAA));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 65535u);
  EXPECT_FALSE(link.a.send->encrypt(Bytes(65520, 0xAA)).has_value());
  // The refused frame used no nonce: the full frame still opens first.
  EXPECT_EQ(link.b.receive->decrypt(*full), Bytes(65519, 0xAA));

  EXPECT_FALSE(link.b.receive->decrypt(Bytes(65536, 0)).has_value());
  EXPECT_FALSE(link.b.receive->decrypt(Bytes(15, 0)).has_value());
  EXPECT_FALSE(link.b.receive->decrypt(Bytes{}).has_value());
}

TEST(TransportCipherTest, OrderReplayAndTampering) {
  Link link;
  auto f1 = link.a.send->encrypt(bytesOf("first"));
  auto f2 = link.a.send->encrypt(bytesOf("second"));
  auto f3 = link.a.send->encrypt(bytesOf("third"));
  ASSERT_TRUE(f1 && f2 && f3);

  // Out of order: the second frame cannot be opened first.
  EXPECT_FALSE(link.b.receive->decrypt(*f2).has_value());
  // A flipped bit fails; the intact frame still opens afterwards, because a
  // refused frame does not advance the nonce.
  Bytes flipped = *f1;
  flipped[0] ^= 0x01;
  EXPECT_FALSE(link.b.receive->decrypt(flipped).has_value());
  EXPECT_EQ(link.b.receive->decrypt(*f1), bytesOf("first"));
  // Replay of an opened frame fails.
  EXPECT_FALSE(link.b.receive->decrypt(*f1).has_value());
  EXPECT_EQ(link.b.receive->decrypt(*f2), bytesOf("second"));
  // A frame from the wrong direction fails.
  auto back = link.b.send->encrypt(bytesOf("back"));
  ASSERT_TRUE(back);
  EXPECT_FALSE(link.b.receive->decrypt(*back).has_value());
  EXPECT_EQ(link.b.receive->decrypt(*f3), bytesOf("third"));
}

TEST(TransportCipherTest, InPlaceFormsMatchTheAllocatingOnesAndReuseTheirBuffers) {
  Link viaCopies;
  Link inPlace;
  Bytes wire;    // frames appended one after another, as a write gathers them
  Bytes plain;   // reused for every frame
  std::vector<std::size_t> ends;
  const std::vector<Bytes> messages = {bytesOf("first"), Bytes{}, Bytes(65519, 0x5C), bytesOf("last")};
  for (const Bytes& m : messages) {
    auto expected = viaCopies.a.send->encrypt(m);
    ASSERT_TRUE(expected);
    const std::size_t start = wire.size();
    ASSERT_TRUE(inPlace.a.send->encryptAppend(m, wire));
    // Same keys would give the same bytes; these are separate sessions, so
    // compare sizes here and contents through the receiver below.
    EXPECT_EQ(wire.size() - start, expected->size());
    ends.push_back(wire.size());
  }
  std::size_t start = 0;
  const uint8_t* storage = nullptr;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    ASSERT_TRUE(inPlace.b.receive->decryptInto(std::span(wire).subspan(start, ends[i] - start), plain)) << i;
    EXPECT_EQ(plain, messages[i]);
    if (i == 2) storage = plain.data();
    start = ends[i];
  }
  EXPECT_EQ(plain.data(), storage) << "a smaller plaintext after a large one reuses its storage";

  // Refusals: out is emptied, the cipher unchanged, appending leaves out as it was.
  Bytes frame;
  ASSERT_TRUE(inPlace.a.send->encryptAppend(bytesOf("after"), frame));
  Bytes tampered = frame;
  tampered.back() ^= 0x01;
  EXPECT_FALSE(inPlace.b.receive->decryptInto(tampered, plain));
  EXPECT_TRUE(plain.empty());
  EXPECT_FALSE(inPlace.b.receive->decryptInto(Bytes(15, 0), plain));
  ASSERT_TRUE(inPlace.b.receive->decryptInto(frame, plain));
  EXPECT_EQ(plain, bytesOf("after"));
  Bytes kept = bytesOf("kept");
  EXPECT_FALSE(inPlace.a.send->encryptAppend(Bytes(65520, 0), kept));
  EXPECT_EQ(kept, bytesOf("kept"));
}

TEST(TransportCipherTest, NonceExhaustionIsRefused) {
  noise::CipherKey key{};
  key.fill(0x42);
  auto sender = std::make_unique<noise::CipherState>(key, noise::kReservedNonce - 2);
  auto receiver = std::make_unique<noise::CipherState>(key, noise::kReservedNonce - 2);
  noise::CipherState* senderState = sender.get();
  TransportCipher send(std::move(sender));
  TransportCipher receive(std::move(receiver));

  auto f1 = send.encrypt(bytesOf("a"));
  auto f2 = send.encrypt(bytesOf("b"));
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(senderState->nonce(), noise::kReservedNonce);
  // 2^64-1 is reserved: no further frame, and the refusal changes nothing.
  EXPECT_FALSE(send.encrypt(bytesOf("c")).has_value());
  EXPECT_FALSE(send.encrypt({}).has_value());
  EXPECT_EQ(senderState->nonce(), noise::kReservedNonce);

  EXPECT_EQ(receive.decrypt(*f1), bytesOf("a"));
  EXPECT_EQ(receive.decrypt(*f2), bytesOf("b"));
  EXPECT_FALSE(receive.decrypt(*f2).has_value());
}

TEST(TransportCipherTest, NonceIsLittleEndianAfterFourZeroBytes) {
  // A frame sealed at nonce 1 must match ChaCha20-Poly1305-IETF with the
  // nonce 00000000 01000000 00000000, computed here with libsodium directly.
  noise::CipherKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  noise::CipherState state(key, 1);
  Bytes out;
  ASSERT_TRUE(state.encryptWithAd({}, bytesOf("nonce"), out));

  uint8_t nonce[12] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  Bytes expected(5 + 16);
  unsigned long long len = 0;
  Bytes plain = bytesOf("nonce");
  crypto_aead_chacha20poly1305_ietf_encrypt(expected.data(), &len, plain.data(), plain.size(), nullptr, 0,
                                            nullptr, nonce, key.data());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(state.nonce(), 2u);
}

TEST(TransportCipherTest, FailedDecryptKeepsTheNonce) {
  noise::CipherKey key{};
  noise::CipherState state(key, 7);
  Bytes out;
  EXPECT_FALSE(state.decryptWithAd({}, Bytes(20, 0), out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(state.nonce(), 7u);
  EXPECT_FALSE(state.decryptWithAd({}, Bytes(3, 0), out));
  EXPECT_EQ(state.nonce(), 7u);
}

}  // namespace
}  // namespace zorvane::core
