#pragma once
// Noise SymmetricState over BLAKE2b (HASHLEN 64, BLOCKLEN 128): the chaining
// key ck, the handshake hash h and the CipherState they key. HMAC is RFC 2104
// over BLAKE2b (BLAKE2b's own keyed mode is a different function), and HKDF is
// the two-output form the Noise framework defines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "core/src/noise/cipher_state.h"

namespace zorvane::core::noise {

inline constexpr std::size_t kHashBytes = 64;
inline constexpr std::size_t kHashBlockBytes = 128;

using HashBytes = std::array<uint8_t, kHashBytes>;

// HMAC-BLAKE2b of the concatenation of parts, keyed with key (at most 128
// bytes, which is all Noise ever uses).
void hmacBlake2b(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts,
                 HashBytes& out);
// HKDF(chainingKey, ikm) with two outputs.
void hkdf2(const HashBytes& chainingKey, std::span<const uint8_t> ikm, HashBytes& out1, HashBytes& out2);

class SymmetricState {
 public:
  // InitializeSymmetric: a name of at most 64 bytes is padded with zeros,
  // a longer one hashed; ck starts equal to h and there is no key.
  explicit SymmetricState(std::string_view protocolName);
  ~SymmetricState();
  SymmetricState(const SymmetricState& other);
  SymmetricState& operator=(const SymmetricState& other);

  void mixHash(std::span<const uint8_t> data);
  // ck, k := HKDF(ck, ikm); the key is the first 32 bytes of the second output.
  void mixKey(std::span<const uint8_t> inputKeyMaterial);
  [[nodiscard]] bool encryptAndHash(std::span<const uint8_t> plaintext, std::vector<uint8_t>& out);
  [[nodiscard]] bool decryptAndHash(std::span<const uint8_t> ciphertext, std::vector<uint8_t>& out);
  // The two transport ciphers: first for initiator to responder.
  void split(CipherState& first, CipherState& second) const;

  bool hasKey() const { return cipher_.hasKey(); }
  const HashBytes& handshakeHash() const { return h_; }
  // Drops ck and the handshake key once the transport keys exist; h stays,
  // since both ends keep it to derive their pairing code.
  void wipeKeys();

 private:
  HashBytes ck_{};
  HashBytes h_{};
  CipherState cipher_;
};

}  // namespace zorvane::core::noise
