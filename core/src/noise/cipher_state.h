#pragma once
// Noise CipherState for ChaChaPoly: the IETF ChaCha20-Poly1305 construction,
// whose 96-bit nonce is 32 zero bits followed by the 64-bit counter n in
// little-endian order. No rekey: once n reaches 2^64-1 (a value Noise
// reserves) the state refuses to encrypt or decrypt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace zorvane::core::noise {

inline constexpr std::size_t kCipherKeyBytes = 32;
inline constexpr std::size_t kAeadTagBytes = 16;
inline constexpr uint64_t kReservedNonce = std::numeric_limits<uint64_t>::max();

using CipherKey = std::array<uint8_t, kCipherKeyBytes>;

class CipherState {
 public:
  CipherState() = default;
  explicit CipherState(const CipherKey& key, uint64_t nonce = 0);
  ~CipherState();
  CipherState(const CipherState& other);
  CipherState& operator=(const CipherState& other);

  // InitializeKey: sets k and resets n to zero.
  void initializeKey(const CipherKey& key);
  bool hasKey() const { return hasKey_; }
  uint64_t nonce() const { return nonce_; }
  // Lets tests reach the end of the nonce space without 2^64 operations.
  void setNonceForTest(uint64_t nonce) { nonce_ = nonce; }

  // EncryptWithAd: appends the ciphertext (plaintext plus tag) to out, or the
  // plaintext itself while there is no key. False, with out unchanged, when
  // the nonce is used up.
  [[nodiscard]] bool encryptWithAd(std::span<const uint8_t> ad, std::span<const uint8_t> plaintext,
                                   std::vector<uint8_t>& out);
  // DecryptWithAd: appends the plaintext to out. False, with out and n
  // unchanged, when authentication fails, the input is shorter than a tag, or
  // the nonce is used up.
  [[nodiscard]] bool decryptWithAd(std::span<const uint8_t> ad, std::span<const uint8_t> ciphertext,
                                   std::vector<uint8_t>& out);

 private:
  CipherKey key_{};
  uint64_t nonce_ = 0;
  bool hasKey_ = false;
};

}  // namespace zorvane::core::noise
