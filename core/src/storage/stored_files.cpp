/*
 * Maps each StoredFile to its fixed name inside the data folder and sweeps leftover temporary
 * files of those names. storedFilePaths walks the enum from 0 up to Count, so it relies on the
 * values being contiguous with Count last. removeStoredFileLeftovers adds the extra paths and
 * collects every leftover that removeLeftoverTemporaryFiles reports for each file.
 */
#include "core/src/storage/stored_files.h"

#include <algorithm>

#include "zorvane/core/file_io.h"

namespace zorvane::core {

const char* storedFileName(StoredFile file) {
  switch (file) {
    case StoredFile::Config: return "config.json";
    case StoredFile::Peers: return "peers.json";
    case StoredFile::Profiles: return "profiles.json";
    case StoredFile::Identity: return "identity.key";
    case StoredFile::ClipboardState: return "clipboard-state.json";
    case StoredFile::Count: break;
  }
  // Count marks the end of the enum and names no file.
  return "";
}

std::filesystem::path storedFilePath(const std::filesystem::path& dataDir, StoredFile file) {
  return dataDir / storedFileName(file);
}

std::vector<std::filesystem::path> storedFilePaths(const std::filesystem::path& dataDir) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < static_cast<int>(StoredFile::Count); ++i) {
    paths.push_back(storedFilePath(dataDir, static_cast<StoredFile>(i)));
  }
  return paths;
}

std::vector<std::filesystem::path> removeStoredFileLeftovers(const std::filesystem::path& dataDir,
                                                             const std::vector<std::filesystem::path>& elsewhere) {
  std::vector<std::filesystem::path> files = storedFilePaths(dataDir);
  for (const std::filesystem::path& file : elsewhere) {
    // A path already among the stored files is skipped, so no file is swept twice.
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  std::vector<std::filesystem::path> removed;
  for (const std::filesystem::path& file : files) {
    for (std::filesystem::path& leftover : removeLeftoverTemporaryFiles(file)) removed.push_back(std::move(leftover));
  }
  return removed;
}

}  // namespace zorvane::core
