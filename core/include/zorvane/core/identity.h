#pragma once
// This computer's long-lived X25519 identity, kept in identity.key in the
// data folder as the secret protector's output for the 32-byte private key
// (no header, no length). Paired peers trust its public key; its hash is the
// peer id.
//
// Deleting identity.key makes the next start create a new identity, after
// which every peer must pair again. The private key is never logged.

#include <filesystem>

#include "zorvane/core/crypto.h"
#include "zorvane/core/result.h"

namespace zorvane::core {

class SecretProtector;

// Loads the stored key through protector, or creates and stores one when
// there is none. Fails when the stored key cannot be read ("identity key
// unreadable (protector <name>): <path>. To start with a new identity, ..."
// with the way out: stop Zorvane, remove identity.key, start it again, pair
// every computer again; when the file could not be read at all, the
// system's reason follows the path: "<path>: Is a directory. To start ...")
// or a new one cannot be stored ("could not store identity key in <path>:
// <reason>", the system's reason, such as "Not a directory" or "Read-only
// file system"; without one when the protector refused the key); a stored
// key is never replaced by a new one.
// A stored key file that others may read is made readable by its owner only
// (logged at warn level with its old mode); when that cannot be done, the
// start fails with "identity key <path> may be readable by other users and
// could not be made readable by its owner only: <reason>. ...".
[[nodiscard]] Result<Keypair> loadOrCreateIdentity(const std::filesystem::path& dataDir,
                                                   const SecretProtector& protector);

}  // namespace zorvane::core
