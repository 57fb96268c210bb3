#pragma once
// The protection through which the identity key is stored: a port, made once
// by the program's start and handed to loadOrCreateIdentity.
//
// The built-in protector ("file-0600", makeFileSecretProtector) stores the
// secret as it is and relies on the key file being readable by its owner
// only. makeSecretProtector gives this OS's protector: on Windows DPAPI
// ("windows-dpapi"), which ties the stored key to the Windows user; on Linux
// the built-in one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::core {

class SecretProtector {
 public:
  virtual ~SecretProtector() = default;
  // Secret -> stored bytes; empty on failure. Does not wipe its input.
  virtual std::optional<std::vector<uint8_t>> protect(const std::vector<uint8_t>& secret) const = 0;
  // Stored bytes -> secret; empty on failure.
  virtual std::optional<std::vector<uint8_t>> unprotect(const std::vector<uint8_t>& stored) const = 0;
  // Shown in log lines and error texts.
  virtual std::string name() const = 0;
};

// "file-0600": protect and unprotect return a copy of their input and never fail.
std::unique_ptr<SecretProtector> makeFileSecretProtector();

// This OS's protector (platform/<os>/storage/secret_protector.cpp).
std::unique_ptr<SecretProtector> makeSecretProtector();

}  // namespace zorvane::core
