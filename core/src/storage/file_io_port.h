#pragma once
// The OS calls under writeFileAtomic. The order and the retry of the move
// live in file_io.cpp; tests wrap the system port to fail any one step.
//
// does: create folders, write+flush a new file, replace, make a move durable
// not:  deleting the target (never needed, never done)

#include <filesystem>
#include <string_view>

namespace zorvane::core {

class FileIoPort {
 public:
  virtual ~FileIoPort() = default;
  // Creates the missing levels of folder (0700 on Linux when ownerOnly).
  // Errors are ignored: the next step fails in their place.
  virtual void createFolders(const std::filesystem::path& folder, bool ownerOnly) = 0;
  // Creates or truncates file, writes all of content and flushes it to the
  // disk, then closes it. Owner-only files never have a looser mode, not even
  // an old file being truncated.
  [[nodiscard]] virtual bool writeDurably(const std::filesystem::path& file, std::string_view content,
                                          bool ownerOnly) = 0;
  // Moves from over to, replacing an existing file in one step.
  [[nodiscard]] virtual bool replace(const std::filesystem::path& from,
                                     const std::filesystem::path& to) = 0;
  // Makes a finished move survive a power loss (a no-op where the move
  // itself is written through).
  virtual void syncFolder(const std::filesystem::path& folder) = 0;
};

FileIoPort& systemFileIo();

// writeFileAtomic over the given port. replaceAttempts >= 1; between two
// attempts it sleeps retryDelayMs, doubled each time.
[[nodiscard]] bool writeFileAtomicWith(FileIoPort& port, const std::filesystem::path& path,
                                       std::string_view content, bool ownerOnly,
                                       int replaceAttempts, int retryDelayMs);

}  // namespace zorvane::core
