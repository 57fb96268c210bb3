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

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvane/core/result.h"

namespace zorvane::core {

// The most a file read here may hold: far more than any file Zorvane keeps
// (a thousand paired computers come to about 300 KB), and little enough to
// hold in memory when something else stands in a file's place (a link to
// /dev/zero, a huge file).
inline constexpr std::size_t kMaxStoredFileBytes = std::size_t{16} << 20;

// The whole file, read in binary mode with sharing allowed. Fails with
// "could not read <path>: <reason>" when it cannot be opened or read
// (missing, no access: the system's words) or holds more than maxBytes ("it
// is larger than 16 MB"); an empty file gives an empty string.
[[nodiscard]] Result<std::string> readFile(const std::filesystem::path& path,
                                           std::size_t maxBytes = kMaxStoredFileBytes);

// A file Zorvane keeps (settings, pairings, scenes, route map): nothing when
// no file of that name exists; else its bytes, or why they cannot be read,
// without the path: the system's reason ("Permission denied", "Is a
// directory") or "it is larger than 16 MB".
[[nodiscard]] Result<std::optional<std::string>> readStoredFile(const std::filesystem::path& path);

// Succeeds when content is in place under path; fails with "could not write
// <path>: <reason>" (the system's words: "No space left on device",
// "Read-only file system", "Permission denied"). Missing parent folders are
// created. ownerOnly: on Linux the file is
// mode 0600 from its first byte and the folders created for it are 0700;
// Windows ignores it (the files live under the user's own profile).
[[nodiscard]] Status writeFileAtomic(const std::filesystem::path& path, std::string_view content,
                                     bool ownerOnly);

// For a file the user names, not one Zorvane keeps (those go through
// writeFileAtomic): content goes into a temporary file beside path, flushed
// to the disk, which then replaces path, so a write that fails part-way (a
// full disk) leaves the old file, or none, and no temporary file. Through a
// link, the file it names is replaced and the link stays; a device or a
// pipe in path's place is written to, never replaced. No folder is made.
// Fails with "could not write <path>: <reason>" (the system's words: "No
// such file or directory", "Is a directory", "Permission denied", "No space
// left on device").
[[nodiscard]] Status writeWholeFile(const std::filesystem::path& path, std::string_view content);

// Copies a damaged file aside before anything may replace it: to
// <path>.corrupt, or <path>.corrupt-2, -3, ... when that name holds an
// earlier copy of other bytes, so no copy is ever overwritten. A copy with
// the same bytes already there is taken as it is (a second start with the
// same damaged file adds none). The copy is owner-only and durable like
// writeFileAtomic's files. Fails with "could not keep a copy of <path>:
// <reason>".
[[nodiscard]] Result<std::filesystem::path> keepDamagedCopy(const std::filesystem::path& path);

// Keeps a file that could not be read out of the way of the next save: a
// file that cannot be read cannot be copied, so it is moved, under the names
// keepDamagedCopy gives copies (never over another file). Where it went;
// fails with "could not move <path> aside: <reason>".
[[nodiscard]] Result<std::filesystem::path> moveUnreadableAside(const std::filesystem::path& path);

// The temporary files that writes of path left beside it (a write that was
// cut off, or whose move kept failing): <name>.tmp.<16 lower-case hex
// digits>, and <name>.tmp as earlier versions named it. In name order.
std::vector<std::filesystem::path> temporaryFilesOf(const std::filesystem::path& path);

// Removes what saves of path that were cut off left beside it: its
// temporary files and those of its kept copies (<name>.corrupt.tmp.<...>,
// <name>.corrupt-2.tmp.<...>). Only names of exactly that pattern go; the
// removed ones, in name order. Only for a file no one else writes meanwhile.
std::vector<std::filesystem::path> removeLeftoverTemporaryFiles(const std::filesystem::path& path);

// Creates the missing levels of folder, as writeFileAtomic does for its file.
// Errors are ignored: whatever is made in the folder next fails in their place.
void createFolders(const std::filesystem::path& folder, bool ownerOnly);

// The path as UTF-8 text for messages and logs, on both systems.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace zorvane::core
