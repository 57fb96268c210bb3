#pragma once
// The process-wide protection through which the identity key is stored.
//
// The built-in protector ("file-0600") stores the secret as it is and relies
// on the key file being readable by its owner only. On Windows,
// installPlatformSecretProtector swaps in DPAPI ("windows-dpapi"), which ties
// the stored key to the Windows user; on Linux it keeps the built-in one.
// Install before any other thread starts; afterwards the protector is only
// read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::core {

struct SecretProtector {
  using Transform =
      std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>&)>;
  // Secret -> stored bytes; empty on failure. Does not wipe its input.
  Transform protect;
  // Stored bytes -> secret; empty on failure.
  Transform unprotect;
  // Shown in log lines and error texts.
  std::string name;
};

// Created on first use with the built-in members.
SecretProtector& secretProtector();

void installPlatformSecretProtector();

}  // namespace zorvane::core
