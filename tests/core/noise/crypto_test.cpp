/*
 * Checks the crypto helpers against fixed answers: BLAKE2b-256 digests, hex text in both
 * directions, X25519 key pairs, peer ids, six-digit pairing codes and memory wiping. Fixed hex
 * inputs become bytes through bytesOf, which itself uses hexDecode, so a faulty decoder shows up
 * as failed expectations rather than a crash. The tests share no state and can run in any order.
 */
#include "zorvane/core/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::core {
namespace {

// A bad literal is reported as a test failure and yields an empty vector, so the calling test
// carries on instead of aborting.
std::vector<uint8_t> bytesOf(std::string_view hex) {
  auto decoded = hexDecode(hex);
  EXPECT_TRUE(decoded.has_value()) << hex;
  return decoded.value_or(std::vector<uint8_t>{});
}

TEST(CryptoTest, InitSucceedsAndIsRepeatable) {
  EXPECT_TRUE(cryptoInit());
  // Repeated initialisation must report success again.
  EXPECT_TRUE(cryptoInit());
}

TEST(CryptoTest, Blake2b256KnownAnswers) {
  // Reference digests from Python's hashlib.blake2b(digest_size=32).
  EXPECT_EQ(hexEncode(blake2b256({})),
            "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
  const std::string abc = "abc";
  EXPECT_EQ(hexEncode(blake2b256(std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()))),
            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
}

TEST(CryptoTest, HexEncodeIsLowerCaseAndDecodeTakesEitherCase) {
  const std::vector<uint8_t> bytes{0x00, 0xAB, 0xFF};
  EXPECT_EQ(hexEncode(bytes), "00abff");
  EXPECT_EQ(hexDecode("00ABFF"), bytes);
  EXPECT_EQ(hexDecode("00abff"), bytes);
  EXPECT_EQ(hexDecode(""), std::vector<uint8_t>{});
  EXPECT_EQ(hexEncode({}), "");
}

TEST(CryptoTest, HexDecodeRejectsBadText) {
  // Each is refused: an odd length ("0", "abc"), a non-hex character, a space, a "0x" prefix or a
  // sign.
  for (std::string_view bad : {"0", "abc", "0g", "g0", "zz", "0 ", " 0", "0x12", "1-"}) {
    EXPECT_FALSE(hexDecode(bad).has_value()) << bad;
  }
  // A non-ASCII byte must not be read as a digit.
  EXPECT_FALSE(hexDecode(std::string("\xC3\xA9", 2)).has_value());
}

TEST(CryptoTest, KeypairFromPrivateMatchesX25519Reference) {
  // RFC 7748 section 6.1, Alice's key pair.
  auto priv = bytesOf("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  // The 64-digit hex gives the 32 bytes that keypairFromPrivate reads through this raw pointer.
  auto pair = keypairFromPrivate(priv.data());
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(hexEncode(pair->publicKey),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  // The private key comes back exactly as it was given.
  EXPECT_EQ(hexEncode(pair->privateKey), hexEncode(priv));
}

TEST(CryptoTest, GeneratedKeypairsAreFreshAndConsistent) {
  Keypair a = generateKeypair();
  Keypair b = generateKeypair();
  EXPECT_NE(a.privateKey, b.privateKey);
  EXPECT_NE(a.publicKey, b.publicKey);
  // Deriving the public key again from the generated private key must reproduce the one that was
  // generated.
  auto again = keypairFromPrivate(a.privateKey.data());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->publicKey, a.publicKey);
}

TEST(CryptoTest, PeerIdIsFirstHalfOfDigestInHex) {
  auto pub = bytesOf("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(peerIdFromPublicKey(pub.data()), "7a91869e4c114964206972403b0a3d81");
  for (int i = 0; i < 20; ++i) {
    Keypair k = generateKeypair();
    std::string id = peerIdFromPublicKey(k.publicKey.data());
    // The id is 32 lowercase hex characters, which is 16 bytes.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

TEST(CryptoTest, PairingCodeKnownAnswersKeepLeadingZeros) {
  // Reference codes computed with Python's hashlib over the label and hash.
  struct Case {
    std::vector<uint8_t> hash;
    const char* code;
  };
  // Zero except bytes 2 and 3; its code "007148" shows that leading zeros of the six digits are
  // kept, not trimmed.
  std::vector<uint8_t> leadingZeros(64, 0);
  leadingZeros[2] = 0x01;
  leadingZeros[3] = 0x23;
  const Case cases[] = {
      {std::vector<uint8_t>(64, 0x00), "944390"},
      {std::vector<uint8_t>(64, 0x0A), "091515"},
      {leadingZeros, "007148"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pairingCode(c.hash), c.code);
  }
}

TEST(CryptoTest, SecureWipeZeroes) {
  std::array<uint8_t, 32> secret;
  secret.fill(0x5A);
  secureWipe(secret.data(), secret.size());
  EXPECT_EQ(secret, (std::array<uint8_t, 32>{}));
  // A null pointer with zero length must be accepted.
  secureWipe(nullptr, 0);  // allowed, does nothing
}

}  // namespace
}  // namespace zorvane::core
