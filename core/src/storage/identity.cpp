#include "zorvane/core/identity.h"

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/src/storage/file_io_port.h"
#include "core/src/storage/stored_files.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/secret_protector.h"

namespace zorvane::core {
namespace {

constexpr const char* kComponent = "identity";
constexpr const char* kBuiltInProtector = "file-0600";

// Wipes a buffer that may hold the private key when the scope ends, on every
// path out.
template <class Bytes>
class WipeOnExit {
 public:
  explicit WipeOnExit(Bytes& bytes) : bytes_(bytes) {}
  ~WipeOnExit() { secureWipe(bytes_.data(), bytes_.size()); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Bytes& bytes_;
};

using PrivateKey = std::array<uint8_t, kKeyBytes>;

std::string octalMode(unsigned mode) {
  std::string text;
  for (int shift = 9; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7u));
  return text;
}

// Only a missing file counts as missing; any other failure to look (no
// access) must not lead to a new identity.
bool isMissing(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

// The system's reason in a failure of readFile or writeFileAtomic on path
// ("could not read <path>: Is a directory"): the texts here name the file
// their own way.
std::string reasonIn(const std::string& failure, const std::string& verb, const std::filesystem::path& path) {
  const std::string prefix = "could not " + verb + " " + pathToUtf8(path) + ": ";
  return failure.rfind(prefix, 0) == 0 ? failure.substr(prefix.size()) : failure;
}

std::string_view asText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Fills key with the private key inside stored bytes, when the protector
// yields exactly 32. The caller's buffer is the only copy made: a key
// returned by value would leave unwiped copies on the stack.
bool unprotectKey(const SecretProtector& protector, const std::string& stored, PrivateKey& key) {
  std::vector<uint8_t> input(stored.begin(), stored.end());
  WipeOnExit wipeInput(input);
  std::optional<std::vector<uint8_t>> plain = protector.unprotect(input);
  if (!plain) return false;
  WipeOnExit wipePlain(*plain);
  if (plain->size() != kKeyBytes) return false;
  std::copy(plain->begin(), plain->end(), key.begin());
  return true;
}

Result<Keypair> createIdentity(const SecretProtector& protector, const std::filesystem::path& path) {
  Keypair pair = generateKeypair();
  std::optional<std::vector<uint8_t>> stored;
  {
    std::vector<uint8_t> copy(pair.privateKey.begin(), pair.privateKey.end());
    WipeOnExit wipeCopy(copy);
    stored = protector.protect(copy);
  }
  const std::string failed = "could not store identity key in " + pathToUtf8(path);
  if (!stored) return fail(failed);
  {
    // With the built-in protector these are the raw key bytes.
    WipeOnExit wipeStored(*stored);
    if (const Status written = writeFileAtomic(path, asText(*stored), true); !written) {
      return fail(failed + ": " + reasonIn(written.error(), "write", path));
    }
  }
  log(LogLevel::Info, kComponent,
      "created new identity " + peerIdFromPublicKey(pair.publicKey.data()) +
          " (key protection: " + protector.name() + ")");
  return pair;
}

}  // namespace

Result<Keypair> loadOrCreateIdentity(const std::filesystem::path& dataDir,
                                     const SecretProtector& protector) {
  const std::filesystem::path path = storedFilePath(dataDir, StoredFile::Identity);
  // The way out is the one the README gives: no program has a switch for it.
  // why: the system's reason when the file could not be read at all.
  const auto unreadable = [&](const std::string& why) {
    return fail("identity key unreadable (protector " + protector.name() + "): " + pathToUtf8(path) +
                (why.empty() ? "" : ": " + why) +
                ". To start with a new identity, stop Zorvane, remove identity.key and start Zorvane again; "
                "every paired computer must then pair again.");
  };

  std::string stored;
  WipeOnExit wipeStored(stored);
  PrivateKey key{};
  WipeOnExit wipeKey(key);
  bool haveKey = false;

  if (isMissing(path)) {
    // A save that died after its temporary file was complete but before the
    // move left the key only there; a new identity would silently undo every
    // pairing. The newest usable one wins; the others are partial writes.
    const std::vector<std::filesystem::path> leftovers = temporaryFilesOf(path);
    std::filesystem::path recovered;
    std::filesystem::file_time_type newest{};
    for (const std::filesystem::path& candidate : leftovers) {
      Result<std::string> bytes = readFile(candidate);
      if (!bytes) continue;
      WipeOnExit wipeBytes(*bytes);
      PrivateKey candidateKey{};
      WipeOnExit wipeCandidate(candidateKey);
      if (!unprotectKey(protector, *bytes, candidateKey)) continue;
      std::error_code ec;
      const std::filesystem::file_time_type written = std::filesystem::last_write_time(candidate, ec);
      if (haveKey && (ec || written <= newest)) continue;
      newest = written;
      recovered = candidate;
      stored = *bytes;
      key = candidateKey;
      haveKey = true;
    }
    std::unique_ptr<IFileIoPort> io = makeFileIoPort();
    // Partial writes may hold key bytes under a looser mode than the key's:
    // none of them stays behind.
    for (const std::filesystem::path& candidate : leftovers) {
      if (candidate != recovered) io->discard(candidate);
    }
    if (!haveKey) return createIdentity(protector, path);
    // Finish that save by moving the file itself: writing it anew would
    // first remove the only copy of the key.
    if (io->replace(recovered, path).ok()) {
      io->syncFolder(dataDir.empty() ? std::filesystem::path(".") : dataDir);
      log(LogLevel::Info, kComponent, "identity key recovered from " + pathToUtf8(recovered.filename()));
    }
  } else {
    // A key file that others may read (copied without its mode, restored
    // from a backup) is made private again before it is used, as private
    // keys are kept: the owner-only data folder usually kept others out
    // meanwhile, and stopping the start would only make the user do the
    // same by hand.
    const Result<unsigned> looser = makeFileIoPort()->restrictToOwner(path);
    Result<std::string> fileBytes = readFile(path);
    if (!fileBytes) return unreadable(reasonIn(fileBytes.error(), "read", path));
    stored = std::move(*fileBytes);
    haveKey = unprotectKey(protector, stored, key);
    if (!haveKey) return unreadable("");
    if (!looser) {
      return fail("identity key " + pathToUtf8(path) +
                  " may be readable by other users and could not be made readable by its owner only: " +
                  looser.error() + ". Make it so (on Linux: chmod 600 " + pathToUtf8(path) +
                  ") and start Zorvane again.");
    }
    if (*looser != 0) {
      log(LogLevel::Warn, kComponent,
          "identity key " + pathToUtf8(path) + " was open to other users (mode " + octalMode(*looser) +
              "); it is now readable by its owner only (mode " + octalMode(*looser & 0600u) + ")");
    }
  }
  // A key stored in the clear before a real protector was installed is
  // stored again through it. Failing that is harmless: the plain file still
  // holds the same key.
  if (stored.size() == kKeyBytes && protector.name() != kBuiltInProtector) {
    std::vector<uint8_t> copy(key.begin(), key.end());
    WipeOnExit wipeCopy(copy);
    if (std::optional<std::vector<uint8_t>> wrapped = protector.protect(copy)) {
      WipeOnExit wipeWrapped(*wrapped);
      if (writeFileAtomic(path, asText(*wrapped), true)) {
        log(LogLevel::Info, kComponent, "identity key moved to " + protector.name());
      }
    }
  }

  std::optional<Keypair> pair = keypairFromPrivate(key.data());
  if (!pair) return unreadable("");
  return std::move(*pair);
}

}  // namespace zorvane::core
