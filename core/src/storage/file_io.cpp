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

Result<std::string> readFileWith(IFileIoPort& port, const std::filesystem::path& path) {
  std::optional<std::string> text = port.readWhole(path);
  if (!text) return fail("could not read " + pathToUtf8(path));
  return std::move(*text);
}

Status writeFileAtomicWith(IFileIoPort& port, const std::filesystem::path& path,
                           std::string_view content, bool ownerOnly, int replaceAttempts,
                           int retryDelayMs) {
  const Failure failed = fail("could not write " + pathToUtf8(path));
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) port.createFolders(folder, ownerOnly);

  std::filesystem::path tmp = path;
  tmp += ".tmp";
  // A failure here leaves a partial .tmp behind; the next attempt truncates
  // it. The old file is untouched.
  if (!port.writeDurably(tmp, content, ownerOnly)) return failed;

  // Never delete the old file to make room: if the process died between the
  // delete and the move, only the .tmp would be left, and a missing
  // identity.key means a new identity and every pairing gone.
  int delayMs = retryDelayMs;
  for (int attempt = 1; attempt <= replaceAttempts; ++attempt) {
    if (port.replace(tmp, path)) {
      port.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
      return success();
    }
    if (attempt < replaceAttempts && delayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      delayMs *= 2;
    }
  }
  return failed;  // the new content stays in the .tmp file
}

Result<std::string> readFile(const std::filesystem::path& path) {
  return readFileWith(*makeFileIoPort(), path);
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view content, bool ownerOnly) {
  return writeFileAtomicWith(*makeFileIoPort(), path, content, ownerOnly, kReplaceAttempts,
                             kFirstRetryDelayMs);
}

void createFolders(const std::filesystem::path& folder, bool ownerOnly) {
  makeFileIoPort()->createFolders(folder, ownerOnly);
}

}  // namespace zorvane::core
