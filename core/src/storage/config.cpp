/*
 * Maps the config JSON to Config and back. parseConfig starts from a default Config and overwrites
 * only members that are present and readable, so a malformed member keeps its default. The whole
 * file is refused only when it is not a JSON object or carries an unknown format. loadConfig gives
 * the defaults when the file cannot be read. save() writes every field, with the format tag,
 * through writeFileAtomic. After reading, an emergency hotkey held with fewer than three modifiers
 * is reset to the default.
 */
#include "zorvane/core/config.h"

#include <cmath>

#include "core/src/json/json_members.h"
#include "core/src/json/json_numbers.h"
#include "core/src/json/parse_position.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"
#include "zorvane/core/json_value.h"

namespace zorvane::core {
namespace {

using json::readBool;
using json::readString;
using json::readStrings;
using json::Value;
using json::ValueKind;

// A member that wholeNumber rejects leaves the field as it was; an accepted number goes through
// lowBits for the field's own type.
template <class Unsigned>
void readUnsigned(const Value& object, const char* key, Unsigned& field) {
  if (std::optional<int64_t> n = wholeNumber(object.find(key))) field = lowBits<Unsigned>(*n);
}

// Integers and finite doubles are taken. NaN, infinity and any other kind keep the current speed,
// and no range is enforced here.
void readPointerSpeed(const Value& object, double& field) {
  const Value* v = object.find("pointer_speed");
  if (v == nullptr) return;
  if (v->kind() == ValueKind::Int) {
    field = static_cast<double>(v->intValue());
  } else if (v->kind() == ValueKind::Double && std::isfinite(v->doubleValue())) {
    field = v->doubleValue();
  }
}

// Entries are appended to what edges already holds; parseConfig starts with an empty list. An
// entry needs both members, and each is converted with asString and an empty fallback.
void readEdges(const Value& object, std::vector<EdgeBinding>& edges) {
  const Value* v = object.find("edges");
  if (v == nullptr || v->kind() != ValueKind::Array) return;
  for (const Value& element : v->asArray()) {
    const Value* edge = element.find("edge");
    const Value* peer = element.find("peer");
    if (edge == nullptr || peer == nullptr) continue;
    edges.push_back(EdgeBinding{edge->asString(""), peer->asString("")});
  }
}

// A missing or non-object monitor_follow leaves every follow setting at its default. The scalar
// members are read before peer_inputs, so a bad list does not undo them.
void readMonitorFollow(const Value& object, MonitorFollowSettings& follow) {
  const Value* v = object.find("monitor_follow");
  if (v == nullptr || v->kind() != ValueKind::Object) return;
  readBool(*v, "enabled", follow.enabled);
  readString(*v, "monitor", follow.monitor);
  readString(*v, "monitor_name", follow.monitor_name);
  readUnsigned(*v, "local_input", follow.local_input);
  const Value* inputs = v->find("peer_inputs");
  if (inputs == nullptr || inputs->kind() != ValueKind::Array) return;
  for (const Value& element : inputs->asArray()) {
    // An entry with a non-string peer or no whole-number input is skipped, leaving the others.
    const Value* peer = element.find("peer");
    if (peer == nullptr || peer->kind() != ValueKind::String) continue;
    std::optional<int64_t> input = wholeNumber(element.find("input"));
    if (!input) continue;
    follow.peer_inputs[peer->stringValue()] = lowBits<uint16_t>(*input);  // later one wins
  }
}

// Clears the lowest set bit on each turn: 0b1011 takes three turns, giving 3.
int bitCount(unsigned bits) {
  int n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
}

}  // namespace

// Starts from fallback, so a part that is missing or not a whole number keeps the fallback's value
// for that part alone.
Hotkey hotkeyFromJson(const json::Value* value, Hotkey fallback) {
  if (value == nullptr || value->kind() != ValueKind::Object) return fallback;
  Hotkey hotkey = fallback;
  readUnsigned(*value, "modifiers", hotkey.modifiers);
  readUnsigned(*value, "usage", hotkey.usage);
  return hotkey;
}

json::Value hotkeyToJson(const Hotkey& hotkey) {
  Value v = Value::object();
  v.set("modifiers", hotkey.modifiers);
  v.set("usage", hotkey.usage);
  return v;
}

Result<Config> loadConfig(const std::filesystem::path& path) {
  Result<std::string> text = readFile(path);
  // A file that cannot be read, whether it is missing or not, gives the default settings rather
  // than an error; only text that cannot be used is refused.
  if (!text) return Config{};
  return parseConfig(*text, path);
}

Result<Config> parseConfig(const std::string& text, const std::filesystem::path& path) {
  Config config;
  json::ParseError parseError;
  std::optional<Value> root = json::parse(text, &parseError);
  if (!root || root->kind() != ValueKind::Object) {
    // Named with its path and the way out: the error screen is all the user
    // sees of it.
    const std::string why = root ? std::string("the top level is not an object")
                                 : parseError.message + " at " + json::parsePosition(text, parseError);
    return fail("config is not valid JSON: " + why + " (" + pathToUtf8(path) +
                "). Correct the file, or remove it to start with the default settings.");
  }
  if (std::optional<std::string> format = json::unknownFormat(*root, "zorvane-config/1")) {
    return fail("config has a format this version of Zorvane cannot read: " + *format + " (" + pathToUtf8(path) +
                "). Use the version of Zorvane that wrote it, or remove the file to start with the default "
                "settings.");
  }
  const Value& o = *root;
  readString(o, "display_name", config.display_name);
  readUnsigned(o, "port", config.port);
  readBool(o, "input_source", config.input_source);
  // Each hotkey falls back to its default in Config, part by part.
  config.hotkey_next = hotkeyFromJson(o.find("hotkey_next"), config.hotkey_next);
  config.hotkey_prev = hotkeyFromJson(o.find("hotkey_prev"), config.hotkey_prev);
  config.hotkey_emergency = hotkeyFromJson(o.find("hotkey_emergency"), config.hotkey_emergency);
  readBool(o, "remap_ctrl_to_cmd", config.remap_ctrl_to_cmd);
  readPointerSpeed(o, config.pointer_speed);
  readEdges(o, config.edges);
  readBool(o, "clipboard_sync", config.clipboard_sync);
  readBool(o, "clipboard_images", config.clipboard_images);
  readUnsigned(o, "clipboard_max_bytes", config.clipboard_max_bytes);
  readBool(o, "allow_monitor_writes", config.allow_monitor_writes);
  readString(o, "route_map", config.route_map);
  readString(o, "profiles", config.profiles);
  readStrings(o, "manual_peers", config.manual_peers);
  readBool(o, "udp_beacon", config.udp_beacon);
  readBool(o, "close_to_tray", config.close_to_tray);
  readBool(o, "dark_mode", config.dark_mode);
  readMonitorFollow(o, config.monitor_follow);

  // The emergency hotkey is the way back when control is stuck on another
  // computer: it must stay a chord no one presses by accident.
  // Only Ctrl, Shift, Alt and GUI count: other bits are no key anyone holds.
  if (bitCount(config.hotkey_emergency.modifiers & 0x0F) < 3) {
    // Example: modifiers 0x03 has two of the four low bits set, so the whole default chord
    // replaces it, usage included.
    config.hotkey_emergency = Config{}.hotkey_emergency;
  }
  return config;
}

// Every field is written, defaults included, under the format tag that parseConfig checks through
// unknownFormat. Writing goes through the same atomic replace as the profiles.
Status Config::save(const std::filesystem::path& path) const {
  Value o = Value::object();
  o.set("format", "zorvane-config/1");
  o.set("display_name", display_name);
  o.set("port", port);
  o.set("input_source", input_source);
  o.set("hotkey_next", hotkeyToJson(hotkey_next));
  o.set("hotkey_prev", hotkeyToJson(hotkey_prev));
  o.set("hotkey_emergency", hotkeyToJson(hotkey_emergency));
  o.set("remap_ctrl_to_cmd", remap_ctrl_to_cmd);
  o.set("pointer_speed", pointer_speed);
  o.set("clipboard_sync", clipboard_sync);
  o.set("clipboard_images", clipboard_images);
  o.set("clipboard_max_bytes", clipboard_max_bytes);
  o.set("allow_monitor_writes", allow_monitor_writes);
  o.set("route_map", route_map);
  o.set("profiles", profiles);
  o.set("udp_beacon", udp_beacon);
  o.set("close_to_tray", close_to_tray);
  o.set("dark_mode", dark_mode);
  Value edgeList = Value::array();
  for (const EdgeBinding& e : edges) {
    Value entry = Value::object();
    entry.set("edge", e.edge);
    entry.set("peer", e.peer);
    edgeList.append(std::move(entry));
  }
  o.set("edges", std::move(edgeList));
  Value peers = Value::array();
  for (const std::string& p : manual_peers) peers.append(p);
  o.set("manual_peers", std::move(peers));
  Value follow = Value::object();
  follow.set("enabled", monitor_follow.enabled);
  follow.set("monitor", monitor_follow.monitor);
  follow.set("monitor_name", monitor_follow.monitor_name);
  follow.set("local_input", monitor_follow.local_input);
  Value inputs = Value::array();
  for (const auto& [peer, input] : monitor_follow.peer_inputs) {  // ascending peer id
    Value entry = Value::object();
    entry.set("peer", peer);
    entry.set("input", input);
    inputs.append(std::move(entry));
  }
  follow.set("peer_inputs", std::move(inputs));
  o.set("monitor_follow", std::move(follow));

  // writeFileAtomic's own text: "could not write <path>".
  return writeFileAtomic(path, o.dump(true), true);
}

}  // namespace zorvane::core
