/*
 * Supplies the built-in protector, whose protect and unprotect hand back their input unchanged.
 * What is stored is the secret itself, kept private only by how the file is written.
 */
#include "zorvane/core/secret_protector.h"

namespace zorvane::core {
namespace {

class FileSecretProtector final : public SecretProtector {
 public:
  std::optional<std::vector<uint8_t>> protect(const std::vector<uint8_t>& secret) const override {
    return secret;
  }
  std::optional<std::vector<uint8_t>> unprotect(const std::vector<uint8_t>& stored) const override {
    return stored;
  }
  std::string name() const override { return "file-0600"; }
};

}  // namespace

std::unique_ptr<SecretProtector> makeFileSecretProtector() {
  return std::make_unique<FileSecretProtector>();
}

}  // namespace zorvane::core
