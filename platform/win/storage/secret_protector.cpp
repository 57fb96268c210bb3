#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// The identity key under the Windows Data Protection API, in user scope: only
// the same Windows user on the same machine can unprotect it.

#include <windows.h>
#include <dpapi.h>

#include "zorvane/core/secret_protector.h"

namespace zorvane::core {
namespace {

// Blobs handed out by DPAPI are freed with LocalFree.
class LocalBlob {
 public:
  LocalBlob() = default;
  ~LocalBlob() {
    if (blob.pbData != nullptr) LocalFree(blob.pbData);
  }
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;
  DATA_BLOB blob{0, nullptr};
};

DATA_BLOB inputBlob(const std::vector<uint8_t>& bytes) {
  DATA_BLOB in;
  in.cbData = static_cast<DWORD>(bytes.size());
  // DPAPI takes a non-const pointer but does not write through it.
  in.pbData = const_cast<BYTE*>(bytes.data());
  return in;
}

std::optional<std::vector<uint8_t>> dpapiProtect(const std::vector<uint8_t>& secret) {
  if (secret.size() > 0xFFFFFFFFu) return std::nullopt;
  DATA_BLOB in = inputBlob(secret);
  LocalBlob out;
  // UI forbidden: the agent runs without a desktop prompt; a call that would
  // need one fails instead.
  if (!CryptProtectData(&in, L"Zorvane identity", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(out.blob.pbData, out.blob.pbData + out.blob.cbData);
}

std::optional<std::vector<uint8_t>> dpapiUnprotect(const std::vector<uint8_t>& stored) {
  if (stored.size() > 0xFFFFFFFFu) return std::nullopt;
  DATA_BLOB in = inputBlob(stored);
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
    return std::nullopt;
  }
  std::vector<uint8_t> secret(out.blob.pbData, out.blob.pbData + out.blob.cbData);
  // The plain secret must not linger in the freed DPAPI buffer.
  SecureZeroMemory(out.blob.pbData, out.blob.cbData);
  return secret;
}

class DpapiProtector final : public SecretProtector {
 public:
  std::optional<std::vector<uint8_t>> protect(const std::vector<uint8_t>& secret) const override {
    return dpapiProtect(secret);
  }
  std::optional<std::vector<uint8_t>> unprotect(const std::vector<uint8_t>& stored) const override {
    return dpapiUnprotect(stored);
  }
  std::string name() const override { return "windows-dpapi"; }
};

}  // namespace

std::unique_ptr<SecretProtector> makeSecretProtector() { return std::make_unique<DpapiProtector>(); }

}  // namespace zorvane::core
