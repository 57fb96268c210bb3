#pragma once
// The OS calls under readFile, writeFileAtomic and writeWholeFile. The order and the retry of
// the move live in file_io.cpp; tests wrap the system port to fail any one
// step.
//
// does: create folders, read a whole file up to a limit, write+flush a new
//       file, replace, move to a name that is still free, make a move
//       durable, remove a temporary file of our own, keep a file to its
//       owner alone
// not:  deleting the target (never needed, never done)
//
// A call that fails says why in the system's own words ("No space left on
// device", "Read-only file system", "Permission denied"), without the path:
// the caller names the file.
//
// Implementations: platform/linux/storage/file_io_port.cpp (POSIX calls),
// platform/win/storage/file_io_port.cpp (Win32 calls).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorvane/core/result.h"

namespace zorvane::core {

class IFileIoPort {
 public:
  virtual ~IFileIoPort() = default;
  // Creates the missing levels of folder (0700 on Linux when ownerOnly).
  // Fails with why a level could not be made; a folder that could not even
  // be looked at is left to the next step, which fails in its place.
  [[nodiscard]] virtual Status createFolders(const std::filesystem::path& folder, bool ownerOnly) = 0;
  // The file, read in binary mode with sharing allowed, but no more than
  // maxBytes + 1 bytes of it: a longer file (or a device that never ends,
  // such as a link to /dev/zero) shows as longer than maxBytes without being
  // held whole. Sized once from the start when the file says its size, so a
  // secret read here leaves no copies in freed memory.
  [[nodiscard]] virtual Result<std::string> readWhole(const std::filesystem::path& file, std::size_t maxBytes) = 0;
  // Creates or truncates file, writes all of content and flushes it to the
  // disk, then closes it. Owner-only files never have a looser mode, not even
  // an old file being truncated.
  [[nodiscard]] virtual Status writeDurably(const std::filesystem::path& file, std::string_view content,
                                            bool ownerOnly) = 0;
  // Moves from over to, replacing an existing file in one step.
  [[nodiscard]] virtual Status replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Moves from to the name to, only while no file of that name exists: an
  // existing to is never replaced (a failure then).
  [[nodiscard]] virtual Status placeNew(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a temporary file this program wrote; errors are ignored.
  virtual void discard(const std::filesystem::path& file) = 0;
  // Makes a finished move survive a power loss (a no-op where the move
  // itself is written through).
  virtual void syncFolder(const std::filesystem::path& folder) = 0;
  // Takes from others every access to an existing file that only its owner
  // should have (Linux: any mode bit beyond 0600). The mode it had when it
  // had to be narrowed, or 0 when nothing needed changing (always on
  // Windows, where the file lies in the user's own profile).
  [[nodiscard]] virtual Result<unsigned> restrictToOwner(const std::filesystem::path& file) = 0;
};

// This OS's file calls. The port holds no state, so each helper of
// file_io.h makes its own.
std::unique_ptr<IFileIoPort> makeFileIoPort();

// readStoredFile over the given port, with its own limit.
[[nodiscard]] Result<std::optional<std::string>> readStoredFileWith(IFileIoPort& port,
                                                                    const std::filesystem::path& path,
                                                                    std::size_t maxBytes);

// writeFileAtomic over the given port. replaceAttempts >= 1; between two
// attempts it sleeps retryDelayMs, doubled each time.
[[nodiscard]] Status writeFileAtomicWith(IFileIoPort& port, const std::filesystem::path& path,
                                         std::string_view content, bool ownerOnly,
                                         int replaceAttempts, int retryDelayMs);

// writeWholeFile over the given port.
[[nodiscard]] Status writeWholeFileWith(IFileIoPort& port, const std::filesystem::path& path,
                                        std::string_view content);

// keepDamagedCopy and moveUnreadableAside over the given port.
[[nodiscard]] Result<std::filesystem::path> keepDamagedCopyWith(IFileIoPort& port, const std::filesystem::path& path);
[[nodiscard]] Result<std::filesystem::path> moveUnreadableAsideWith(IFileIoPort& port,
                                                                    const std::filesystem::path& path);

}  // namespace zorvane::core
