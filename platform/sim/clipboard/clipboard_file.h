#pragma once
#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif
// The fixture file of a simulated clipboard as the clipboard's window to the
// outside: a person or a test copies by writing the file and pastes by
// reading it (docs/simulated-devices.md, "Clipboard").
//
//   does:     sees a change of the file (its identity, size or time, and for
//             a file written within the last moments its bytes, since file
//             times are coarse); takes a valid file as the new content and
//             an invalid one as not written yet (reads it again at its next
//             change, logs it once it has stayed so); writes the program's
//             content back whole (a temporary file renamed over it, so a
//             reader never sees half of it), unless a copy was written to
//             the file meanwhile, and remembers that file as seen, so the
//             program's own write is never taken for a copy.
//   does not: lock anything or share the file with another program: one
//             file, one program.
//
// Not thread-safe: the clipboard calls it under its own mutex.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/sim/clipboard/clipboard.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

class SimClipboardFile {
 public:
  struct Opened;
  // Reads the fixture; its state, and the file bound to what was read.
  static core::Result<Opened> open(const std::filesystem::path& path);

  // What the file holds since the last look when an outside write changed
  // it; nothing when it is unchanged, gone, or not valid (yet).
  std::optional<SimClipboardState> takeChange();
  // Writes the state in place of the file, after its write delay. False
  // when a valid copy was written to the file since the last look: that
  // copy is newer than the state and stays, and the next takeChange returns
  // it. A failure to write is logged (once until a write succeeds again)
  // and returns true: the clipboard keeps the content all the same.
  bool writeBack(const SimClipboardState& state);

  const std::filesystem::path& path() const { return path_; }
  // The modification time of the version last read or written, in Unix
  // milliseconds.
  int64_t modifiedMs() const { return seen_.modifiedNs / 1'000'000; }

 private:
  // What tells one version of the file from another without reading it.
  struct Mark {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modifiedNs = 0;
    bool operator==(const Mark&) const = default;
  };

  SimClipboardFile(std::filesystem::path path, Mark seen, std::size_t digest, bool recent);
  void remember(const Mark& mark, std::size_t digest);
  // A valid file other than the one last read or written is in its place.
  bool copiedSinceLook() const;

  const std::filesystem::path path_;
  Mark seen_;
  std::size_t seenDigest_ = 0;
  bool recheck_ = false;          // seen_ is recent: look at the bytes too
  std::string invalid_;           // why the file as seen is not taken
  bool invalidLogged_ = false;
  std::string writeError_;        // the last write-back failure, logged
};

struct SimClipboardFile::Opened {
  SimClipboardState state;
  std::unique_ptr<SimClipboardFile> file;
};

}  // namespace zorvane::platform::sim
