// Published Noise test vectors (see fixtures/noise_xx_vectors.json for their
// source and licence) drive the handshake engine with the vectors' fixed
// ephemeral keys, prologue and payloads; every message and the handshake hash
// must match byte for byte.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/src/noise/handshake_engine.h"
#include "core/src/noise/symmetric_state.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/noise.h"
#include "tests/support/test_paths.h"

namespace zorvane::core {
namespace {

using Bytes = std::vector<uint8_t>;

// One published vector as read from the fixture. A field whose key is missing, or whose value is
// not plain hex, stays empty rather than stopping the load.
struct Vector {
  std::string protocolName;
  Bytes initPrologue, initStatic, initEphemeral;
  Bytes respPrologue, respStatic, respEphemeral;
  Bytes handshakeHash;
  // How many messages had been exchanged when the generator recorded h.
  std::size_t hashAfterMessage = 3;
  // Indices 0 to 2 are the three handshake messages and later ones are transport messages; even
  // indices are sent by the initiator and odd ones by the responder.
  std::vector<std::pair<Bytes, Bytes>> messages;  // payload, ciphertext
};

// Bad hex is recorded as a test failure that names the text, but an empty result is returned so
// that loading goes on and the later size checks report the damage.
Bytes hex(const std::string& text) {
  auto decoded = hexDecode(text);
  EXPECT_TRUE(decoded.has_value()) << text;
  return decoded.value_or(Bytes{});
}

// Splits text at each match of a pattern: one piece per match, running to the
// next match.
std::vector<std::string> pieces(const std::string& text, const std::regex& start) {
  std::vector<std::string> out;
  std::vector<std::size_t> at;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), start); it != std::sregex_iterator(); ++it) {
    // Only where each match starts is kept; the pieces are cut in a second pass, once every start
    // is known.
    at.push_back(static_cast<std::size_t>(it->position()));
  }
  for (std::size_t i = 0; i < at.size(); ++i) {
    // Each piece runs from its match to the next match, or to the end of the text, and any text
    // before the first match is dropped. For example, "xAyAz" split at "A" gives "Ay" and "Az".
    out.push_back(text.substr(at[i], (i + 1 < at.size() ? at[i + 1] : text.size()) - at[i]));
  }
  return out;
}

// The fixture is flat enough to read with patterns: sources, each with its
// vector objects, each with string fields and payload/ciphertext pairs.
std::vector<Vector> loadVectors() {
  // If the file cannot be opened, the buffer stays empty, no vectors are loaded, and the size
  // assertion in the test fails.
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/tests/core/noise/fixtures/noise_xx_vectors.json");
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto field = [](const std::string& body, const std::string& name) {
    std::smatch m;
    // The quote after the name stops a longer key from matching. For example, "handshake_hash"
    // does not match "handshake_hash_after_message". The first match in the body wins.
    std::regex re("\"" + name + R"re("\s*:\s*"([0-9a-fA-F]*)")re");
    return std::regex_search(body, m, re) ? hex(m[1]) : Bytes{};
  };
  std::vector<Vector> out;
  // Each piece is one source section, so the step count read from a source applies to all of that
  // source's vectors.
  for (const std::string& source : pieces(buffer.str(), std::regex(R"re("source"\s*:)re"))) {
    std::smatch after;
    std::regex_search(source, after, std::regex(R"re("handshake_hash_after_message"\s*:\s*([0-9]+))re"));
    // A vector begins at a name field whose value starts with "Noise_", under either key spelling,
    // so other name fields do not start a new vector.
    for (const std::string& body : pieces(source, std::regex(R"re("(protocol_name|name)"\s*:\s*"Noise_)re"))) {
      Vector v;
      std::smatch name;
      // The group around the key is non-capturing, so the protocol name itself is group 1.
      std::regex_search(body, name, std::regex(R"re("(?:protocol_name|name)"\s*:\s*"([^"]*)")re"));
      v.protocolName = name[1];
      v.initPrologue = field(body, "init_prologue");
      v.initStatic = field(body, "init_static");
      v.initEphemeral = field(body, "init_ephemeral");
      v.respPrologue = field(body, "resp_prologue");
      v.respStatic = field(body, "resp_static");
      v.respEphemeral = field(body, "resp_ephemeral");
      v.handshakeHash = field(body, "handshake_hash");
      v.hashAfterMessage = after.empty() ? 3 : std::stoul(after[1]);
      // A pair is recognised only with payload first, then a comma, then ciphertext; pairs are
      // kept in the order they appear.
      const std::regex pair(R"re("payload"\s*:\s*"([0-9a-fA-F]*)"\s*,\s*"ciphertext"\s*:\s*"([0-9a-fA-F]*)")re");
      for (auto m = std::sregex_iterator(body.begin(), body.end(), pair); m != std::sregex_iterator(); ++m) {
        v.messages.emplace_back(hex((*m)[1]), hex((*m)[2]));
      }
      out.push_back(std::move(v));
    }
  }
  return out;
}

// At most 32 bytes are copied and a shorter input is zero-padded, so a wrong size is flagged
// without reading past the input.
std::array<uint8_t, 32> key32(const Bytes& b) {
  std::array<uint8_t, 32> k{};
  EXPECT_EQ(b.size(), 32u);
  std::copy_n(b.begin(), std::min<std::size_t>(32, b.size()), k.begin());
  return k;
}

TEST(NoiseVectorsTest, XX25519ChaChaPolyBlake2bMatchesPublishedVectors) {
  auto vectors = loadVectors();
  ASSERT_EQ(vectors.size(), 2u);
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.protocolName);
    ASSERT_EQ(v.protocolName, kNoiseProtocolName);
    ASSERT_GE(v.messages.size(), 3u);
    // 64 bytes is the BLAKE2b output length, the size of the handshake hash.
    ASSERT_EQ(v.handshakeHash.size(), 64u);

    // The fixed ephemeral key from the vector makes every handshake message deterministic, so it
    // can be compared byte for byte.
    noise::HandshakeEngine init(true, v.initStatic.data(), v.initPrologue, key32(v.initEphemeral));
    noise::HandshakeEngine resp(false, v.respStatic.data(), v.respPrologue, key32(v.respEphemeral));

    // Handshake: messages alternate initiator, responder, initiator. After
    // each one both sides must hold the same hash.
    std::vector<noise::HashBytes> hashes;
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("handshake message " + std::to_string(i));
      // For i = 0, 1, 2 the writer is the initiator, then the responder, then the initiator, as
      // the XX pattern requires.
      noise::HandshakeEngine& writer = i % 2 == 0 ? init : resp;
      noise::HandshakeEngine& reader = i % 2 == 0 ? resp : init;
      Bytes message;
      ASSERT_TRUE(writer.writeMessage(v.messages[i].first, message));
      EXPECT_EQ(hexEncode(message), hexEncode(v.messages[i].second));
      Bytes payload;
      // The reader is fed the published ciphertext rather than the writer's output, so its check
      // stands on its own even if the writer diverged.
      ASSERT_TRUE(reader.readMessage(v.messages[i].second, payload));
      EXPECT_EQ(payload, v.messages[i].first);
      EXPECT_EQ(writer.handshakeHash(), reader.handshakeHash());
      hashes.push_back(reader.handshakeHash());
    }
    // The fixture's count selects which recorded hash to compare. For example, 3 selects
    // hashes[2], the hash after the last handshake message.
    ASSERT_TRUE(v.hashAfterMessage >= 1 && v.hashAfterMessage <= 3);
    EXPECT_EQ(hexEncode(hashes[v.hashAfterMessage - 1]), hexEncode(v.handshakeHash));
    ASSERT_TRUE(init.remoteStatic() && resp.remoteStatic());
    auto initPair = keypairFromPrivate(v.initStatic.data());
    auto respPair = keypairFromPrivate(v.respStatic.data());
    // During XX each side learns the other's static public key; here it is checked against the key
    // derived from the other side's private key.
    EXPECT_EQ(*init.remoteStatic(), respPair->publicKey);
    EXPECT_EQ(*resp.remoteStatic(), initPair->publicKey);

    // The cipher states are heap-allocated because each TransportCipher takes ownership of one
    // through its unique_ptr.
    auto initSend = std::make_unique<noise::CipherState>();
    auto initReceive = std::make_unique<noise::CipherState>();
    auto respSend = std::make_unique<noise::CipherState>();
    auto respReceive = std::make_unique<noise::CipherState>();
    ASSERT_TRUE(init.split(*initSend, *initReceive));
    ASSERT_TRUE(resp.split(*respSend, *respReceive));
    EXPECT_EQ(init.handshakeHash(), hashes.back());  // kept after split
    TransportCipher initOut(std::move(initSend)), initIn(std::move(initReceive));
    TransportCipher respOut(std::move(respSend)), respIn(std::move(respReceive));

    for (std::size_t i = 3; i < v.messages.size(); ++i) {
      SCOPED_TRACE("transport message " + std::to_string(i));
      // The alternation continues after the handshake: index 3 is sent by the responder and index
      // 4 by the initiator.
      const bool fromInitiator = i % 2 == 0;
      auto sealed = (fromInitiator ? initOut : respOut).encrypt(v.messages[i].first);
      ASSERT_TRUE(sealed.has_value());
      EXPECT_EQ(hexEncode(*sealed), hexEncode(v.messages[i].second));
      // Each message is opened by the opposite side's receiving cipher, which is paired with the
      // sender's sending cipher by split.
      EXPECT_EQ((fromInitiator ? respIn : initIn).decrypt(v.messages[i].second), v.messages[i].first);
    }
  }
}

TEST(NoiseVectorsTest, EngineStepsAndNames) {
  const uint8_t key[32] = {1};
  // This constructor takes no fixed ephemeral key, and the all-but-first-byte-zero key is never
  // used in a real exchange here.
  noise::HandshakeEngine init(true, key, {});
  noise::HandshakeEngine resp(false, key, {});
  EXPECT_EQ(init.step(), noise::HandshakeStep::InitiatorWriteE);
  EXPECT_EQ(resp.step(), noise::HandshakeStep::ResponderReadE);
  EXPECT_STREQ(noise::toString(init.step()), "initiator-write-e");
  EXPECT_STREQ(noise::toString(noise::HandshakeStep::Failed), "failed");
  // Out of turn: nothing changes.
  Bytes out;
  EXPECT_FALSE(resp.writeMessage({}, out));
  EXPECT_FALSE(init.readMessage(Bytes(32, 1), out));
  noise::CipherState a, b;
  // split fails before the handshake completes.
  EXPECT_FALSE(init.split(a, b));
  EXPECT_EQ(init.step(), noise::HandshakeStep::InitiatorWriteE);
  EXPECT_EQ(resp.step(), noise::HandshakeStep::ResponderReadE);
  // A refused write or read leaves the output buffer untouched.
  EXPECT_TRUE(out.empty());
}

TEST(NoiseVectorsTest, ProtocolNameInitialisesHashPaddedNotHashed) {
  // 33 bytes is below the 64-byte hash length: h is the name and zeros.
  noise::SymmetricState state(kNoiseProtocolName);
  noise::HashBytes expected{};
  // sizeof minus one leaves out the terminating NUL, and the rest of `expected` stays zero from
  // value-initialisation.
  std::copy_n(kNoiseProtocolName, sizeof(kNoiseProtocolName) - 1, expected.begin());
  EXPECT_EQ(state.handshakeHash(), expected);
}

TEST(NoiseVectorsTest, HmacBlake2bMatchesRfc2104Reference) {
  // Reference values from Python's hmac module over hashlib.blake2b.
  Bytes key(64);
  // The key is the bytes 0 to 63, which is shorter than BLAKE2b's 128-byte block, so HMAC pads it
  // rather than hashing it first.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  const std::string abc = "abc";
  noise::HashBytes out{};
  noise::hmacBlake2b(key, {std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())}, out);
  EXPECT_EQ(hexEncode(out),
            "cfb7fadba5986a2320ddff615fe9386cf3927144d40c77320914b152bb06ab8e04e835035bab5ff0f4518528fe5ce4a1"
            "90d75b7b4cc03337b78f8c9d8a0761e5");

  // A 3-byte key is also padded, and the message is given as two spans.
  const std::string k = "key";
  const std::string a = "The quick brown fox ";
  const std::string b = "jumps over the lazy dog";
  // Parts are hashed as one message.
  noise::hmacBlake2b(std::span(reinterpret_cast<const uint8_t*>(k.data()), k.size()),
                     {std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()),
                      std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size())},
                     out);
  EXPECT_EQ(hexEncode(out),
            "92294f92c0dfb9b00ec9ae8bd94d7e7d8a036b885a499f149dfe2fd2199394aaaf6b8894a1730cccb2cd050f9bcf5062"
            "a38b51b0dab33207f8ef35ae2c9df51b");
}

}  // namespace
}  // namespace zorvane::core
