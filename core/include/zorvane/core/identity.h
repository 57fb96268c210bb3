#pragma once
// This computer's long-lived X25519 identity, kept in identity.key in the
// data folder as the secret protector's output for the 32-byte private key
// (no header, no length). Paired peers trust its public key; its hash is the
// peer id.
//
// Deleting identity.key makes the next start create a new identity, after
// which every peer must pair again. The private key is never logged.

#include <filesystem>
#include <optional>
#include <string>

#include "zorvane/core/crypto.h"

namespace zorvane::core {

// Loads the stored key, or creates and stores one when there is none. Empty
// with *error set when the stored key cannot be read or a new one cannot be
// stored; a stored key is never replaced by a new one.
std::optional<Keypair> loadOrCreateIdentity(const std::filesystem::path& dataDir,
                                            std::string* error);

}  // namespace zorvane::core
