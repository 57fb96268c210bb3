/*
 * Reads and writes the profiles file, a JSON object with a "format" tag and a "scenes" array, into
 * ProfileStore's scenes. When load() refuses a file, it sets corruptFileToKeep_, plus unreadable_
 * if the file could not be read at all. snapshot() carries both flags, so write() can move or copy
 * the refused file aside before replacing it. save() calls markSaved only after a successful
 * write. Scenes without an id are dropped on load; upsert() requires an id, a name and a target.
 */
#include <cmath>
#include <system_error>
#include <utility>

#include "core/src/json/json_members.h"
#include "core/src/json/parse_position.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"
#include "zorvane/core/json_value.h"
#include "zorvane/core/scene.h"

namespace zorvane::core {

namespace {

using json::Value;
using json::ValueKind;

// An integer keeps its low 16 bits; a fraction is first cut toward zero.
std::optional<uint16_t> inputMember(const Value& object) {
  const Value* v = object.find("input");
  if (v == nullptr) return std::nullopt;
  // A negative integer wraps through the cast to uint64_t and the mask: -1 becomes 65535, and
  // 65537 becomes 1.
  if (v->kind() == ValueKind::Int) return static_cast<uint16_t>(static_cast<uint64_t>(v->intValue()) & 0xFFFF);
  if (v->kind() == ValueKind::Double) {
    const double d = std::trunc(v->doubleValue());
    // Beyond 64 bits the low 16 bits are all zero; NaN has none.
    if (!std::isfinite(d)) return std::nullopt;
    // fmod keeps the sign of d, so -1.0 stays -1.0 and is moved into range as 65535, while 70000.0
    // gives 4464.
    const double wrapped = std::fmod(d, 65536.0);
    return static_cast<uint16_t>(static_cast<int64_t>(wrapped < 0 ? wrapped + 65536.0 : wrapped) & 0xFFFF);
  }
  return std::nullopt;
}

// Each member is read into a default Scene through the json helpers. A monitor_inputs entry is
// kept only when it is an object with a string monitor and an input that inputMember accepts.
Scene sceneFromJson(const Value& object) {
  Scene scene;
  json::readString(object, "id", scene.id);
  json::readString(object, "name", scene.name);
  json::readString(object, "target", scene.target);
  json::readString(object, "audio_output", scene.audio_output);
  json::readString(object, "audio_input", scene.audio_input);
  json::readString(object, "stream_deck_key", scene.stream_deck_key);
  json::readBool(object, "switch_monitors", scene.switch_monitors);
  json::readBool(object, "move_input", scene.move_input);
  json::readBool(object, "clipboard_sync", scene.clipboard_sync);
  json::readStrings(object, "monitors", scene.monitors);
  if (const Value* list = object.find("monitor_inputs"); list != nullptr && list->kind() == ValueKind::Array) {
    for (const Value& e : list->asArray()) {
      if (e.kind() != ValueKind::Object) continue;
      const Value* monitor = e.find("monitor");
      const std::optional<uint16_t> input = inputMember(e);
      if (monitor == nullptr || monitor->kind() != ValueKind::String || !input) continue;
      scene.monitor_inputs.push_back({monitor->stringValue(), *input});
    }
  }
  return scene;
}

Value sceneToJson(const Scene& scene) {
  Value out = Value::object();
  out.set("id", scene.id);
  out.set("name", scene.name);
  out.set("target", scene.target);
  Value monitors = Value::array();
  for (const std::string& m : scene.monitors) monitors.append(m);
  out.set("monitors", std::move(monitors));
  out.set("switch_monitors", scene.switch_monitors);
  out.set("move_input", scene.move_input);
  out.set("audio_output", scene.audio_output);
  out.set("audio_input", scene.audio_input);
  // Written only when set, so a scene that leaves clipboard sync alone has no member for it.
  if (scene.clipboard_sync) out.set("clipboard_sync", *scene.clipboard_sync);
  out.set("stream_deck_key", scene.stream_deck_key);
  Value inputs = Value::array();
  for (const SceneMonitorInput& mi : scene.monitor_inputs) {
    Value entry = Value::object();
    entry.set("monitor", mi.monitor);
    entry.set("input", static_cast<int64_t>(mi.input));
    inputs.append(std::move(entry));
  }
  out.set("monitor_inputs", std::move(inputs));
  return out;
}

}  // namespace

// Scenes are written in vector order, under the format tag that load() checks through
// unknownFormat.
std::string profilesToJson(const std::vector<Scene>& scenes) {
  Value root = Value::object();
  root.set("format", "zorvane-profiles/1");
  Value list = Value::array();
  for (const Scene& scene : scenes) list.append(sceneToJson(scene));
  root.set("scenes", std::move(list));
  return root.dump(true);
}

bool ProfileStore::load(std::string* error) {
  // Both flags are cleared first, so reloading a mended file no longer holds it for keeping aside.
  scenes.clear();
  corruptFileToKeep_ = false;
  unreadable_ = false;
  const Result<std::optional<std::string>> text = readStoredFile(path);
  if (!text) {
    // Never written over unread: the scenes in it are kept aside first.
    corruptFileToKeep_ = true;
    unreadable_ = true;
    if (error) *error = "profiles file cannot be read: " + text.error();
    return false;
  }
  // No file yet is not an error: the store starts with no scenes.
  if (!*text) return true;
  json::ParseError parseError;
  const std::optional<Value> root = json::parse(**text, &parseError);
  const Value* list = root && root->kind() == ValueKind::Object ? root->find("scenes") : nullptr;
  if (list == nullptr || list->kind() != ValueKind::Array) {
    corruptFileToKeep_ = true;
    if (error) {
      *error = "profiles file is not valid";
      // Where the text stops being JSON, for whoever edits the file.
      if (!root) *error += ": " + parseError.message + " at " + json::parsePosition(**text, parseError);
    }
    return false;
  }
  if (std::optional<std::string> format = json::unknownFormat(*root, "zorvane-profiles/1")) {
    // Kept aside like an invalid file: a save would write this version's
    // format over scenes it may not have read in full.
    corruptFileToKeep_ = true;
    if (error) *error = "profiles file has a format this version of Zorvane cannot read: " + *format;
    return false;
  }
  // Non-object entries and scenes with an empty id are dropped. Duplicate ids are kept as read,
  // and find() returns the first of them.
  for (const Value& element : list->asArray()) {
    if (element.kind() != ValueKind::Object) continue;
    Scene scene = sceneFromJson(element);
    if (!scene.id.empty()) scenes.push_back(std::move(scene));
  }
  return true;
}

Result<std::filesystem::path> ProfileStore::keepDamagedFile() {
  // Only a file that load() refused is kept aside, by the same move or copy that write() would
  // make; success is recorded through markSaved, as after a save.
  if (!corruptFileToKeep_) return fail(pathToUtf8(path) + " was not refused when it was loaded");
  Result<std::filesystem::path> copy = unreadable_ ? moveUnreadableAside(path) : keepDamagedCopy(path);
  if (copy) markSaved();
  return copy;
}

// Carries the refusal flags along with the scenes and path, so write() reads nothing from the
// store itself.
ProfileStore::Snapshot ProfileStore::snapshot() const { return Snapshot{path, scenes, corruptFileToKeep_, unreadable_}; }

bool ProfileStore::write(const Snapshot& snapshot, std::string* error) {
  std::error_code ec;
  // An error while looking counts as present, so a file that cannot be checked is still kept aside
  // before it could be written over.
  const bool stillThere = std::filesystem::exists(snapshot.path, ec) || ec;
  if (snapshot.keepCorruptCopy && stillThere) {
    // The refused file may hold scenes someone can mend by hand; replacing
    // it before it is kept aside would lose them for good.
    const Result<std::filesystem::path> kept =
        snapshot.unreadable ? moveUnreadableAside(snapshot.path) : keepDamagedCopy(snapshot.path);
    if (!kept) {
      if (error) *error = kept.error() + ", so it is not replaced";
      return false;
    }
  }
  // The new text replaces the file in one move; if the write fails, the old file stays as it was.
  if (Status written = writeFileAtomic(snapshot.path, profilesToJson(snapshot.scenes), true); !written) {
    if (error) *error = written.error();
    return false;
  }
  return true;
}

bool ProfileStore::save(std::string* error) {
  if (!write(snapshot(), error)) return false;
  markSaved();
  return true;
}

Scene* ProfileStore::find(const std::string& id) {
  for (Scene& scene : scenes) {
    if (scene.id == id) return &scene;
  }
  return nullptr;
}

bool ProfileStore::remove(const std::string& id) {
  const std::size_t before = scenes.size();
  // Every scene with that id is removed, duplicates included; the result is true when any was
  // removed.
  std::erase_if(scenes, [&](const Scene& s) { return s.id == id; });
  return scenes.size() != before;
}

bool ProfileStore::upsert(Scene scene, std::string* error) {
  if (scene.id.empty() || scene.name.empty()) {
    if (error) *error = "a scene needs an id and a name";
    return false;
  }
  if (scene.target.empty()) {
    if (error) *error = "a scene needs a target computer";
    return false;
  }
  // An existing id is replaced in place, keeping its position in the list; a new id is appended at
  // the end.
  if (Scene* existing = find(scene.id)) {
    *existing = std::move(scene);
  } else {
    scenes.push_back(std::move(scene));
  }
  return true;
}

}  // namespace zorvane::core
