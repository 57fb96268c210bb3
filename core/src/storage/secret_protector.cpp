#include "zorvane/core/secret_protector.h"

namespace zorvane::core {

SecretProtector& secretProtector() {
  static SecretProtector protector{
      [](const std::vector<uint8_t>& secret) -> std::optional<std::vector<uint8_t>> {
        return secret;
      },
      [](const std::vector<uint8_t>& stored) -> std::optional<std::vector<uint8_t>> {
        return stored;
      },
      "file-0600"};
  return protector;
}

}  // namespace zorvane::core
