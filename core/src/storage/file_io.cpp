#include "zorvane/core/file_io.h"

#include <chrono>
#include <thread>

#include "core/src/storage/file_io_port.h"

namespace zorvane::core {
namespace {

// A replace fails for a moment while a virus scanner or an indexer has the
// target open (Windows); about half a second in all covers that.
constexpr int kReplaceAttempts = 5;
constexpr int kFirstRetryDelayMs = 30;

}  // namespace

bool writeFileAtomicWith(FileIoPort& port, const std::filesystem::path& path,
                         std::string_view content, bool ownerOnly, int replaceAttempts,
                         int retryDelayMs) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) port.createFolders(folder, ownerOnly);

  std::filesystem::path tmp = path;
  tmp += ".tmp";
  // A failure here leaves a partial .tmp behind; the next attempt truncates
  // it. The old file is untouched.
  if (!port.writeDurably(tmp, content, ownerOnly)) return false;

  // Never delete the old file to make room: if the process died between the
  // delete and the move, only the .tmp would be left, and a missing
  // identity.key means a new identity and every pairing gone.
  int delayMs = retryDelayMs;
  for (int attempt = 1; attempt <= replaceAttempts; ++attempt) {
    if (port.replace(tmp, path)) {
      port.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
      return true;
    }
    if (attempt < replaceAttempts && delayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      delayMs *= 2;
    }
  }
  return false;  // the new content stays in the .tmp file
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view content, bool ownerOnly) {
  return writeFileAtomicWith(systemFileIo(), path, content, ownerOnly, kReplaceAttempts,
                             kFirstRetryDelayMs);
}

}  // namespace zorvane::core
