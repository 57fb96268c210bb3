/*
 * Wraps libsodium for key handling: one-time library setup, unkeyed BLAKE2b-256 hashing, X25519
 * keypairs, a short peer id from the hash of a public key, a six-digit pairing code from a
 * handshake hash, and lowercase hex encoding and decoding. The hashing and key functions call
 * cryptoInit themselves, so callers need no separate setup step.
 */
#include "zorvane/core/crypto.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

#include "core/src/text/ascii.h"

namespace zorvane::core {

namespace {

constexpr char kPairingLabel[] = "Zorvane pairing v1";
constexpr std::size_t kPeerIdBytes = 16;

}  // namespace

void secureWipe(void* pointer, std::size_t length) {
  if (pointer != nullptr && length > 0) sodium_memzero(pointer, length);
}

bool cryptoInit() {
  // A function-local static is initialised exactly once even when several
  // threads arrive together; sodium_init itself is also safe to repeat.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::array<uint8_t, kDigestBytes> blake2b256(std::span<const uint8_t> bytes) {
  cryptoInit();
  std::array<uint8_t, kDigestBytes> digest{};
  crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
  return digest;
}

Keypair generateKeypair() {
  cryptoInit();
  Keypair pair;
  randombytes_buf(pair.privateKey.data(), pair.privateKey.size());
  crypto_scalarmult_curve25519_base(pair.publicKey.data(), pair.privateKey.data());
  return pair;
}

std::optional<Keypair> keypairFromPrivate(const uint8_t privateKey[32]) {
  cryptoInit();
  Keypair pair;
  std::copy(privateKey, privateKey + kKeyBytes, pair.privateKey.begin());
  // If the base-point multiplication fails, the caller gets no keypair rather than one with an
  // unset public key.
  if (crypto_scalarmult_curve25519_base(pair.publicKey.data(), pair.privateKey.data()) != 0) {
    return std::nullopt;
  }
  return pair;
}

std::string peerIdFromPublicKey(const uint8_t publicKey[32]) {
  auto digest = blake2b256(std::span<const uint8_t>(publicKey, kKeyBytes));
  // The peer id is the first 16 digest bytes written as hex, which is always 32 lowercase
  // characters.
  return hexEncode(std::span<const uint8_t>(digest.data(), kPeerIdBytes));
}

std::string pairingCode(std::span<const uint8_t> handshakeHash) {
  // The label goes first, without its terminating null, so the code depends on the label as well
  // as on the handshake.
  std::vector<uint8_t> input(kPairingLabel, kPairingLabel + sizeof(kPairingLabel) - 1);
  input.insert(input.end(), handshakeHash.begin(), handshakeHash.end());
  auto digest = blake2b256(input);
  // The first four digest bytes are read big-endian, reduced modulo 1000000 and zero-padded to six
  // digits: 0x0001E240 is 123456 and gives "123456", and 7 gives "000007".
  uint32_t number = (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) |
                    (uint32_t{digest[2]} << 8) | uint32_t{digest[3]};
  char text[16];
  std::snprintf(text, sizeof(text), "%06u", static_cast<unsigned>(number % 1000000u));
  return text;
}

std::string hexEncode(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::optional<std::vector<uint8_t>> hexDecode(std::string_view text) {
  // An odd length or any character that is not a hex digit rejects the whole input; an empty
  // string decodes to an empty vector.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigitValue(text[i]);
    int lo = hexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  return out;
}

}  // namespace zorvane::core
