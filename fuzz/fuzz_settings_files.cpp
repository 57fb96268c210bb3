// Loads arbitrary bytes as config.json, peers.json, profiles.json and
// clipboard-state.json. No load may crash, and whatever loads must reach a
// fixed point after one save: saving, loading and saving again writes the
// same text (numbers are cut to their fields and pointer_speed to six digits
// by the first save, never later).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/src/clipboard/clipboard_keep.h"
#include "core/src/storage/stored_files.h"
#include "zorvane/core/config.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/peer_store.h"
#include "zorvane/core/scene.h"

namespace fs = std::filesystem;
using namespace zorvane::core;

namespace {

// Files live in memory where possible: every save flushes to the disk. The
// path is never destroyed, so the exit handler that removes it can use it.
const fs::path& workDir() {
  static const fs::path* const dir = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    auto* d = new fs::path(base / ("zv-fuzz-settings-" + std::to_string(::getpid())));
    fs::create_directories(*d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(workDir(), ec);
    });
    return d;
  }();
  return *dir;
}

std::string readBack(const fs::path& p) { return readFile(p).value_or("<unreadable>"); }

void checkConfig(const std::string& text) {
  const fs::path path = workDir() / "config.json";
  if (!writeFileAtomic(path, text, true)) std::abort();
  Result<Config> first = loadConfig(path);
  if (!first) return;
  if (!first->save(path)) std::abort();
  const std::string saved = readBack(path);
  Result<Config> second = loadConfig(path);
  if (!second || !second->save(path)) std::abort();
  if (readBack(path) != saved) std::abort();
  if (__builtin_popcount(second->hotkey_emergency.modifiers & 0x0Fu) < 3) std::abort();
}

void checkPeers(const std::string& text) {
  const fs::path dir = workDir();
  if (!writeFileAtomic(dir / "peers.json", text, true)) std::abort();
  fs::remove(dir / "peers.json.corrupt");
  PeerStore store(dir);
  if (!store.load()) return;
  for (const PeerRecord& r : store.list()) {
    if (r.peerId != peerIdFromPublicKey(r.publicKey.data())) std::abort();
  }
  if (!store.save()) std::abort();
  const std::string saved = readBack(dir / "peers.json");
  PeerStore again(dir);
  if (!again.load() || again.list() != store.list()) std::abort();
  if (!again.save() || readBack(dir / "peers.json") != saved) std::abort();
}

void checkProfiles(const std::string& text) {
  ProfileStore store;
  store.path = workDir() / "profiles.json";
  if (!writeFileAtomic(store.path, text, true)) std::abort();
  fs::remove(workDir() / "profiles.json.corrupt");
  if (!store.load(nullptr)) return;
  for (const Scene& scene : store.scenes) {
    if (scene.id.empty()) std::abort();
  }
  if (!store.save(nullptr)) std::abort();
  const std::string saved = readBack(store.path);
  ProfileStore again;
  again.path = store.path;
  if (!again.load(nullptr) || again.scenes.size() != store.scenes.size()) std::abort();
  if (!again.save(nullptr) || readBack(store.path) != saved) std::abort();
}

void checkClipboardState(const std::string& text) {
  // One identity for every run: the mark a file holds is keyed by it.
  static const Keypair identity = [] {
    uint8_t seed[32] = {7};
    return *keypairFromPrivate(seed);
  }();
  const fs::path path = storedFilePath(workDir(), StoredFile::ClipboardState);
  if (!writeFileAtomic(path, text, true)) std::abort();
  const ClipboardItemId found = clipboardItemId(kClipboardTextMime, {});
  const std::optional<ClipboardKept> kept = ClipboardKeepFile(path, identity).recall(found);
  if (!kept) return;
  ClipboardKeepFile first(path, identity);
  if (!first.keep(found, kept->sequence, kept->owner, kept->keptAtMs)) std::abort();
  const std::string saved = readBack(path);
  const std::optional<ClipboardKept> again = ClipboardKeepFile(path, identity).recall(found);
  if (!again || again->sequence != kept->sequence || again->owner != kept->owner || again->keptAtMs != kept->keptAtMs ||
      !again->sameItem) {
    std::abort();
  }
  if (!ClipboardKeepFile(path, identity).keep(found, again->sequence, again->owner, again->keptAtMs) ||
      readBack(path) != saved) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkConfig(text);
  checkPeers(text);
  checkProfiles(text);
  checkClipboardState(text);
  return 0;
}
