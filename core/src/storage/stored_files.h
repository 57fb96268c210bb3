#pragma once
// The files this program stores in its data folder, each saved whole
// through writeFileAtomic. Each is named here once: its owner takes its path
// from here, and the start-up removes what cut-off saves of every one of them
// left behind, so a file added here cannot be missed there.

#include <filesystem>
#include <vector>

namespace zorvane::core {

// Count stays last: the start-up goes through every value before it.
enum class StoredFile { Config, Peers, Profiles, Identity, ClipboardState, Count };

// Its name in the data folder: "config.json", "peers.json", "profiles.json",
// "identity.key", "clipboard-state.json".
const char* storedFileName(StoredFile file);

std::filesystem::path storedFilePath(const std::filesystem::path& dataDir, StoredFile file);

// Every stored file of dataDir, in the order above.
std::vector<std::filesystem::path> storedFilePaths(const std::filesystem::path& dataDir);

// Removes what cut-off saves left beside every stored file of dataDir and
// beside each of `elsewhere` (a stored file the config places outside the
// data folder); the removed ones. Only at start, while the start is the only
// one that saves (nothing of the agent runs yet, so no save can be under
// way), and after the identity key has loaded: it recovers its own.
std::vector<std::filesystem::path> removeStoredFileLeftovers(const std::filesystem::path& dataDir,
                                                             const std::vector<std::filesystem::path>& elsewhere);

}  // namespace zorvane::core
