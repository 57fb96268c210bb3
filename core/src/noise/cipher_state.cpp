/*
 * Implements the Noise CipherState over libsodium's IETF ChaCha20-Poly1305. Each successful
 * encrypt or decrypt uses the current counter as its nonce and then advances it, so both sides
 * must handle messages in the same order. With no key, both operations pass bytes through
 * unchanged. The key is zeroed on destruction.
 */
#include "core/src/noise/cipher_state.h"

#include <sodium.h>

namespace zorvane::core::noise {

// Ties the header's sizes to libsodium's, so a mismatch fails the build instead of overrunning a
// buffer.
static_assert(kCipherKeyBytes == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(kAeadTagBytes == crypto_aead_chacha20poly1305_ietf_ABYTES);
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == 12);

namespace {

std::array<uint8_t, 12> nonceBytes(uint64_t n) {
  std::array<uint8_t, 12> out{};
  // Bytes 0 to 3 stay zero and the counter fills bytes 4 to 11, least significant first: n = 1
  // gives 00 00 00 00 01 00 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  return out;
}

}  // namespace

CipherState::CipherState(const CipherKey& key, uint64_t nonce) : key_(key), nonce_(nonce), hasKey_(true) {}

CipherState::~CipherState() { sodium_memzero(key_.data(), key_.size()); }

CipherState::CipherState(const CipherState& other) = default;

CipherState& CipherState::operator=(const CipherState& other) {
  if (this != &other) {
    key_ = other.key_;
    nonce_ = other.nonce_;
    hasKey_ = other.hasKey_;
  }
  return *this;
}

void CipherState::initializeKey(const CipherKey& key) {
  key_ = key;
  nonce_ = 0;
  hasKey_ = true;
}

bool CipherState::encryptWithAd(std::span<const uint8_t> ad, std::span<const uint8_t> plaintext,
                                std::vector<uint8_t>& out) {
  if (!hasKey_) {
    out.insert(out.end(), plaintext.begin(), plaintext.end());
    return true;
  }
  // The reserved last counter value is never used as a nonce, so the state stops here instead of
  // wrapping around.
  if (nonce_ == kReservedNonce) return false;
  const std::size_t start = out.size();
  out.resize(start + plaintext.size() + kAeadTagBytes);
  auto nonce = nonceBytes(nonce_);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + start, &written, plaintext.data(), plaintext.size(),
                                            ad.data(), ad.size(), nullptr, nonce.data(), key_.data());
  out.resize(start + static_cast<std::size_t>(written));
  ++nonce_;
  return true;
}

bool CipherState::decryptWithAd(std::span<const uint8_t> ad, std::span<const uint8_t> ciphertext,
                                std::vector<uint8_t>& out) {
  if (!hasKey_) {
    out.insert(out.end(), ciphertext.begin(), ciphertext.end());
    return true;
  }
  if (nonce_ == kReservedNonce || ciphertext.size() < kAeadTagBytes) return false;
  const std::size_t start = out.size();
  // Room for the plaintext is the ciphertext size minus the 16-byte tag: a 20-byte input gives 4
  // bytes.
  out.resize(start + ciphertext.size() - kAeadTagBytes);
  auto nonce = nonceBytes(nonce_);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data() + start, &written, nullptr, ciphertext.data(),
                                                ciphertext.size(), ad.data(), ad.size(), nonce.data(),
                                                key_.data()) != 0) {
    // libsodium clears its output when the tag does not match; drop it.
    out.resize(start);
    return false;
  }
  out.resize(start + static_cast<std::size_t>(written));
  // The counter advances only on success, so a forged message leaves the state ready for the
  // genuine one.
  ++nonce_;
  return true;
}

}  // namespace zorvane::core::noise
