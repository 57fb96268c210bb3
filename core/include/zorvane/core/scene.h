#pragma once
// Scenes: named one-click presets (which computer gets keyboard and mouse,
// which monitors follow, which audio devices become the defaults, whether
// clipboard sharing is on), kept in profiles.json.
//
// No lock of its own: the owner makes every call, and every copy of the
// scenes, under its own lock. A save can be split so that the file is written
// outside that lock: take snapshot() under it, write() after, markSaved()
// under it again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/result.h"

namespace zorvane::core {

struct SceneMonitorInput {
  std::string monitor;  // monitor id
  uint16_t input = 0;   // VCP 0x60 value
};

struct Scene {
  std::string id;
  std::string name;
  std::string target;  // a peer id, this computer's own id, or "local"
  std::vector<std::string> monitors;  // empty: every monitor routed to both computers
  bool switch_monitors = true;
  bool move_input = true;
  std::string audio_output;  // id or part of a name; empty leaves it alone
  std::string audio_input;
  std::optional<bool> clipboard_sync;  // not set leaves it alone
  std::string stream_deck_key;
  std::vector<SceneMonitorInput> monitor_inputs;  // switched first, one by one
};

class ProfileStore {
 public:
  // What one save writes, copied out of the store.
  struct Snapshot {
    std::filesystem::path path;
    std::vector<Scene> scenes;
    bool keepCorruptCopy = false;  // the loaded file was refused and is still in place
    bool unreadable = false;       // ... because it could not be read: it is moved aside, not copied
  };

  std::filesystem::path path;
  std::vector<Scene> scenes;  // file order

  // A missing file is an empty store. Text that is not an object with a
  // "scenes" array leaves the store empty with "profiles file is not valid"
  // (text that is not JSON at all adds ": <reason> at line <l>, column <c>"),
  // and a "format" other than "zorvane-profiles/1" with "profiles file has a
  // format this version of Zorvane cannot read: <format>" (a file without one
  // loads), and one that is there but cannot be read with "profiles file
  // cannot be read: <reason>" (no access, larger than 16 MB). Each file is
  // copied aside (keepDamagedCopy: <path>.corrupt, or -2, -3, ... beside an
  // earlier copy; an unreadable one is moved there instead, as it cannot be
  // copied) by keepDamagedFile, or else by the next save before it replaces
  // the file, which fails when that cannot be done.
  bool load(std::string* error);
  // False with "could not write <path>: <reason>", or with why the refused
  // file could not be kept aside first; the scenes are unchanged either way.
  bool save(std::string* error);

  // After a load that refused the file: copies (or moves) it aside now and
  // says where, or "could not keep a copy of <path>: <reason>".
  [[nodiscard]] Result<std::filesystem::path> keepDamagedFile();

  Snapshot snapshot() const;
  static bool write(const Snapshot& snapshot, std::string* error);
  void markSaved() {
    corruptFileToKeep_ = false;
    unreadable_ = false;
  }

  // The first scene with that id, or null. Valid until the next change.
  Scene* find(const std::string& id);
  // Removes every scene with that id; true when one was removed.
  bool remove(const std::string& id);
  // Replaces the first scene with the same id in place, or appends. Refuses a
  // scene without id, name or target. Does not save.
  bool upsert(Scene scene, std::string* error);

 private:
  bool corruptFileToKeep_ = false;
  bool unreadable_ = false;
};

// The scene as profiles.json holds it, and back.
std::string profilesToJson(const std::vector<Scene>& scenes);

}  // namespace zorvane::core
