#pragma once
// What this computer's clipboard sync held, kept in the data folder between
// runs (clipboard-state.json), so that the next run knows the item it finds
// on the clipboard at start: the item held before keeps its place in the
// order; any other was copied while the program was not running.
//
// The item is kept as a mark, not as its id: a keyed BLAKE2b of the id,
// keyed by a key derived from this computer's identity key, so the file
// tells nothing of what was copied (an unkeyed digest of a short copied
// password could be guessed back).
//
//   {"format": "zorvane-clipboard/1", "sequence": "<decimal>",
//    "owner": "<peer id>", "mark": "<64 hex digits>", "at": "<decimal>"}
// "at" is the wall clock when it was kept, in Unix ms (files written before
// it was added lack it: the moment is then not known). While an item that
// arrived is written to the clipboard, the file also names what the
// clipboard shows until then, the same way:
//   "shown_sequence": "<decimal>", "shown_owner": "<peer id>",
//   "shown_mark": "<64 hex digits>"
// (absent otherwise; a damaged one counts as absent, the rest still holds).
//
// A missing file keeps nothing (a first run). One that cannot be read, is
// damaged or of another format keeps nothing either, and says so in the log:
// the item found at start then counts as older than any copy; the file is
// replaced at the next change (it holds nothing a user made). Saves go
// through writeFileAtomic. A failed save is said in the log (once until a
// save succeeds) and removes the file when it can: the earlier item it
// names would make the item held now count as copied while the program was
// not running, ahead of newer copies.
//
// Not thread-safe: the clipboard sync calls it from its polling thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/crypto.h"

namespace zorvane::core {

class ClipboardKeepFile {
 public:
  // Reads the file at once.
  ClipboardKeepFile(std::filesystem::path path, const Keypair& identity);
  ~ClipboardKeepFile();
  ClipboardKeepFile(const ClipboardKeepFile&) = delete;
  ClipboardKeepFile& operator=(const ClipboardKeepFile&) = delete;

  // What the file held, told against the item found now.
  std::optional<ClipboardKept> recall(const std::optional<ClipboardItemId>& found) const;
  // Writes the item held now; false when the save failed (logged).
  bool keep(const ClipboardItemId& id, uint64_t sequence, const std::string& owner, int64_t atMs,
            const std::optional<ClipboardShown>& shown = std::nullopt);

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Held {
    uint64_t sequence = 0;
    std::string owner;
    ClipboardItemId mark{};
    int64_t atMs = 0;
    struct Shown {
      uint64_t sequence = 0;
      std::string owner;
      ClipboardItemId mark{};
    };
    std::optional<Shown> shown;
  };
  ClipboardItemId markOf(const ClipboardItemId& id) const;
  void load();

  const std::filesystem::path path_;
  std::array<uint8_t, kKeyBytes> key_{};
  std::optional<Held> held_;
  std::string saveError_;  // the last failure, logged once
};

}  // namespace zorvane::core
