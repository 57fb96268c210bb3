#pragma once
// Whole-file reading and crash-safe replacement of the agent's files.
//
// writeFileAtomic writes a temporary file beside path, flushes it to the disk
// and only then moves it over path, so a crash or power loss at any point
// leaves either the old or the new file in place. The old file is never
// deleted first: when the move keeps failing, the old file stays and the new
// content is left in the temporary file.
//
// The temporary name is path + ".tmp." + 16 random hex digits, new for every
// write: two writers of one file (two programs on one data folder) each move
// a whole file of their own, and the last move wins, instead of one writing
// into the other's half-written temporary file.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zorvane/core/result.h"

namespace zorvane::core {

// The whole file, read in binary mode with sharing allowed. Fails with
// "could not read <path>" when it cannot be opened or read (missing, no
// access); an empty file gives an empty string.
[[nodiscard]] Result<std::string> readFile(const std::filesystem::path& path);

// Succeeds when content is in place under path; fails with "could not write
// <path>". Missing parent folders are created. ownerOnly: on Linux the file is
// mode 0600 from its first byte and the folders created for it are 0700;
// Windows ignores it (the files live under the user's own profile).
[[nodiscard]] Status writeFileAtomic(const std::filesystem::path& path, std::string_view content,
                                     bool ownerOnly);

// Copies a damaged file aside before anything may replace it: to
// <path>.corrupt, or <path>.corrupt-2, -3, ... when that name holds an
// earlier copy of other bytes, so no copy is ever overwritten. A copy with
// the same bytes already there is taken as it is (a second start with the
// same damaged file adds none). The copy is owner-only and durable like
// writeFileAtomic's files. Fails with "could not keep a copy of <path>".
[[nodiscard]] Result<std::filesystem::path> keepDamagedCopy(const std::filesystem::path& path);

// The temporary files that writes of path left beside it (a write that was
// cut off, or whose move kept failing): <name>.tmp.<unique>, and <name>.tmp
// as earlier versions named it. In name order.
std::vector<std::filesystem::path> temporaryFilesOf(const std::filesystem::path& path);

// Creates the missing levels of folder, as writeFileAtomic does for its file.
// Errors are ignored: whatever is made in the folder next fails in their place.
void createFolders(const std::filesystem::path& folder, bool ownerOnly);

// The path as UTF-8 text for messages and logs, on both systems.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace zorvane::core
