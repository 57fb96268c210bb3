/*
 * Builds the Noise SymmetricState on libsodium's unkeyed BLAKE2b: a plain hash helper, HMAC built
 * by hand from pads, and the two-output HKDF. mixKey runs HKDF over ck to get the next ck and a
 * new cipher key. encryptAndHash and decryptAndHash use h as associated data and then hash the
 * ciphertext into h, so both ends must process the same bytes in the same order. Every temporary
 * key and hash state is guarded by a WipeGuard, so it is zeroed on each return path.
 */
#include "core/src/noise/symmetric_state.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "core/src/noise/wipe_guard.h"

namespace zorvane::core::noise {

// The output length passed to crypto_generichash_init is out.size(), so HashBytes must not be
// longer than libsodium allows.
static_assert(kHashBytes == crypto_generichash_BYTES_MAX);

namespace {

// The parts are fed in order, which equals hashing their concatenation; all are read before final
// writes out, so out may also be one of the parts.
void blake2b(std::initializer_list<std::span<const uint8_t>> parts, HashBytes& out) {
  crypto_generichash_state state;
  WipeGuard wipe{{&state, sizeof(state)}};
  crypto_generichash_init(&state, nullptr, 0, out.size());
  for (auto part : parts) crypto_generichash_update(&state, part.data(), part.size());
  crypto_generichash_final(&state, out.data(), out.size());
}

}  // namespace

void hmacBlake2b(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts,
                 HashBytes& out) {
  // The pads start at zero, so a short key is zero-padded: a 64-byte chaining key leaves bytes 64
  // to 127 of innerPad at 0x36 after the XOR.
  std::array<uint8_t, kHashBlockBytes> innerPad{};
  std::array<uint8_t, kHashBlockBytes> outerPad{};
  HashBytes inner{};
  WipeGuard wipe{wipeRegion(innerPad), wipeRegion(outerPad), wipeRegion(inner)};

  // Noise keys HMAC with 64-byte values; a longer key would have to be hashed
  // first, which no caller needs.
  const std::size_t keyLength = std::min(key.size(), kHashBlockBytes);
  std::copy_n(key.begin(), keyLength, innerPad.begin());
  std::copy_n(key.begin(), keyLength, outerPad.begin());
  for (std::size_t i = 0; i < kHashBlockBytes; ++i) {
    innerPad[i] ^= 0x36;
    outerPad[i] ^= 0x5c;
  }

  // Inner hash is H(innerPad || parts); the outer one below is H(outerPad || inner).
  crypto_generichash_state state;
  WipeGuard wipeState{{&state, sizeof(state)}};
  crypto_generichash_init(&state, nullptr, 0, inner.size());
  crypto_generichash_update(&state, innerPad.data(), innerPad.size());
  for (auto part : parts) crypto_generichash_update(&state, part.data(), part.size());
  crypto_generichash_final(&state, inner.data(), inner.size());

  blake2b({outerPad, inner}, out);
}

void hkdf2(const HashBytes& chainingKey, std::span<const uint8_t> ikm, HashBytes& out1, HashBytes& out2) {
  HashBytes tempKey{};
  WipeGuard wipe{wipeRegion(tempKey)};
  static constexpr uint8_t kOne[1] = {0x01};
  static constexpr uint8_t kTwo[1] = {0x02};
  // tempKey = HMAC(ck, ikm), out1 = HMAC(tempKey, 0x01), out2 = HMAC(tempKey, out1 || 0x02).
  hmacBlake2b(chainingKey, {ikm}, tempKey);
  hmacBlake2b(tempKey, {kOne}, out1);
  hmacBlake2b(tempKey, {out1, kTwo}, out2);
}

SymmetricState::SymmetricState(std::string_view protocolName) {
  auto name = std::span(reinterpret_cast<const uint8_t*>(protocolName.data()), protocolName.size());
  // h_ starts zeroed, so a short name is zero-padded: the 33-byte
  // Noise_XX_25519_ChaChaPoly_BLAKE2b leaves the last 31 bytes at zero.
  if (name.size() <= h_.size()) {
    std::copy(name.begin(), name.end(), h_.begin());
  } else {
    blake2b({name}, h_);
  }
  ck_ = h_;
}

SymmetricState::~SymmetricState() {
  sodium_memzero(ck_.data(), ck_.size());
  sodium_memzero(h_.data(), h_.size());
}

SymmetricState::SymmetricState(const SymmetricState& other) = default;

SymmetricState& SymmetricState::operator=(const SymmetricState& other) {
  if (this != &other) {
    ck_ = other.ck_;
    h_ = other.h_;
    cipher_ = other.cipher_;
  }
  return *this;
}

// Works in place: the old h is read in full before the new value is written.
void SymmetricState::mixHash(std::span<const uint8_t> data) { blake2b({h_, data}, h_); }

void SymmetricState::mixKey(std::span<const uint8_t> inputKeyMaterial) {
  HashBytes newChainingKey{};
  HashBytes tempKey{};
  CipherKey key{};
  WipeGuard wipe{wipeRegion(newChainingKey), wipeRegion(tempKey), wipeRegion(key)};
  hkdf2(ck_, inputKeyMaterial, newChainingKey, tempKey);
  // Only the first 32 bytes of the second output become the key; the guard wipes the rest.
  std::copy_n(tempKey.begin(), key.size(), key.begin());
  ck_ = newChainingKey;
  cipher_.initializeKey(key);
}

bool SymmetricState::encryptAndHash(std::span<const uint8_t> plaintext, std::vector<uint8_t>& out) {
  // Only the bytes this call appends are hashed, since out may already hold earlier parts of the
  // message.
  const std::size_t start = out.size();
  if (!cipher_.encryptWithAd(h_, plaintext, out)) return false;
  mixHash(std::span<const uint8_t>(out).subspan(start));
  return true;
}

bool SymmetricState::decryptAndHash(std::span<const uint8_t> ciphertext, std::vector<uint8_t>& out) {
  // The ciphertext, not the plaintext, is mixed in, matching the sender; on failure h stays
  // unchanged.
  if (!cipher_.decryptWithAd(h_, ciphertext, out)) return false;
  mixHash(ciphertext);
  return true;
}

void SymmetricState::split(CipherState& first, CipherState& second) const {
  HashBytes tempKey1{};
  HashBytes tempKey2{};
  CipherKey key{};
  WipeGuard wipe{wipeRegion(tempKey1), wipeRegion(tempKey2), wipeRegion(key)};
  static constexpr uint8_t kEmpty[1] = {0};
  // HKDF with zero-length input; kEmpty only gives the span a valid pointer.
  hkdf2(ck_, std::span<const uint8_t>(kEmpty, 0), tempKey1, tempKey2);
  std::copy_n(tempKey1.begin(), key.size(), key.begin());
  first.initializeKey(key);
  std::copy_n(tempKey2.begin(), key.size(), key.begin());
  second.initializeKey(key);
}

void SymmetricState::wipeKeys() {
  sodium_memzero(ck_.data(), ck_.size());
  // Resets to a CipherState with no key; h is left alone.
  cipher_ = CipherState();
}

}  // namespace zorvane::core::noise
