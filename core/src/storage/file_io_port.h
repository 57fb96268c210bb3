#pragma once
// The OS calls under readFile and writeFileAtomic. The order and the retry of
// the move live in file_io.cpp; tests wrap the system port to fail any one
// step.
//
// does: create folders, read a whole file, write+flush a new file, replace,
//       move to a name that is still free, make a move durable, remove a
//       temporary file of our own
// not:  deleting the target (never needed, never done)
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
  // Errors are ignored: the next step fails in their place.
  virtual void createFolders(const std::filesystem::path& folder, bool ownerOnly) = 0;
  // The whole file, read in binary mode with sharing allowed; empty when it
  // cannot be opened or read. Sized once from the start, so a secret read
  // here leaves no copies in freed memory.
  virtual std::optional<std::string> readWhole(const std::filesystem::path& file) = 0;
  // Creates or truncates file, writes all of content and flushes it to the
  // disk, then closes it. Owner-only files never have a looser mode, not even
  // an old file being truncated.
  [[nodiscard]] virtual bool writeDurably(const std::filesystem::path& file, std::string_view content,
                                          bool ownerOnly) = 0;
  // Moves from over to, replacing an existing file in one step.
  [[nodiscard]] virtual bool replace(const std::filesystem::path& from,
                                     const std::filesystem::path& to) = 0;
  // Moves from to the name to, only while no file of that name exists: an
  // existing to is never replaced (false then).
  [[nodiscard]] virtual bool placeNew(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a temporary file this program wrote; errors are ignored.
  virtual void discard(const std::filesystem::path& file) = 0;
  // Makes a finished move survive a power loss (a no-op where the move
  // itself is written through).
  virtual void syncFolder(const std::filesystem::path& folder) = 0;
};

// This OS's file calls. The port holds no state, so each helper of
// file_io.h makes its own.
std::unique_ptr<IFileIoPort> makeFileIoPort();

// readFile over the given port.
[[nodiscard]] Result<std::string> readFileWith(IFileIoPort& port, const std::filesystem::path& path);

// writeFileAtomic over the given port. replaceAttempts >= 1; between two
// attempts it sleeps retryDelayMs, doubled each time.
[[nodiscard]] Status writeFileAtomicWith(IFileIoPort& port, const std::filesystem::path& path,
                                         std::string_view content, bool ownerOnly,
                                         int replaceAttempts, int retryDelayMs);

// keepDamagedCopy over the given port.
[[nodiscard]] Result<std::filesystem::path> keepDamagedCopyWith(IFileIoPort& port, const std::filesystem::path& path);

}  // namespace zorvane::core
