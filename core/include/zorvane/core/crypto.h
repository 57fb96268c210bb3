#pragma once
// Hashing, X25519 keys, the identifiers derived from them, hex text and
// memory wiping, all on libsodium. The Noise handshake and transport ciphers
// built on these are in noise.h.
//
// Secrets live in fixed-size arrays and are wiped where they die; nothing
// here turns a private key into text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::core {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kDigestBytes = 32;

using PublicKey = std::array<uint8_t, kKeyBytes>;

// Zeroes memory in a way the compiler cannot drop (sodium_memzero).
void secureWipe(void* pointer, std::size_t length);

// This computer's (or a peer's) X25519 key pair. Copies are independent and
// each wipes its private key when it is destroyed.
struct Keypair {
  std::array<uint8_t, kKeyBytes> privateKey{};
  std::array<uint8_t, kKeyBytes> publicKey{};

  ~Keypair() { secureWipe(privateKey.data(), privateKey.size()); }
};

// Initialises libsodium once per process, from any thread; every call returns
// the result of that first initialisation.
bool cryptoInit();

// BLAKE2b with a 32-byte output and no key.
std::array<uint8_t, kDigestBytes> blake2b256(std::span<const uint8_t> bytes);

// A fresh random private key and its public key.
Keypair generateKeypair();
// The pair for a stored private key; empty when the base-point multiplication
// fails.
std::optional<Keypair> keypairFromPrivate(const uint8_t privateKey[32]);

// The peer id and identity fingerprint: hex of the first 16 bytes of
// blake2b256(publicKey), 32 lower-case characters.
std::string peerIdFromPublicKey(const uint8_t publicKey[32]);

// The six digits both users compare while pairing, from the handshake hash
// that both ends of one handshake share.
std::string pairingCode(std::span<const uint8_t> handshakeHash);

// Two lower-case digits per byte.
std::string hexEncode(std::span<const uint8_t> bytes);
// Accepts upper and lower case; empty when the length is odd or a character
// is not a hex digit. The empty text gives an empty vector.
std::optional<std::vector<uint8_t>> hexDecode(std::string_view text);

}  // namespace zorvane::core
