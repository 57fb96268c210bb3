#pragma once
// Whole-file reading and crash-safe replacement of the agent's files.
//
// writeFileAtomic writes path + ".tmp" in the same folder, flushes it to the
// disk and only then moves it over path, so a crash or power loss at any point
// leaves either the old or the new file in place. The old file is never
// deleted first: when the move keeps failing, the old file stays and the new
// content is left in the .tmp file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::core {

// The whole file, read in binary mode with sharing allowed; empty when it
// cannot be opened or read. An empty file gives an empty string.
std::optional<std::string> readFile(const std::filesystem::path& path);

// True when content is in place under path. Missing parent folders are
// created. ownerOnly: on Linux the file is mode 0600 from its first byte and
// the folders created for it are 0700; Windows ignores it (the files live
// under the user's own profile).
[[nodiscard]] bool writeFileAtomic(const std::filesystem::path& path, std::string_view content,
                                   bool ownerOnly);

// The path as UTF-8 text for messages and logs, on both systems.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace zorvane::core
