/*
 * Turns a JSON fixture into a core::AgentSnapshot for the window's tests. parseSnapshotFixture
 * parses the text, then readSnapshot walks the root with one Obj per JSON object; each reader
 * below fills a default-constructed core struct key by key and ends with done(), so any key nobody
 * took is refused. A problem is thrown as FixtureError with a dotted path such as
 * "fixture.peers[2].state" and caught once, in parseSnapshotFixture, where it becomes core::fail;
 * reading stops at the first one. Settings go through the program's own loadConfig by way of a
 * temporary config.json, and readSnapshotFixture and loadSnapshotFixture add the file's name and
 * the gtest failure on top.
 */
#include "tests/support/ui/snapshot_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "zorvane/core/json.h"
#include "zorvane/core/streamdeck_model.h"

namespace zorvane::test {
namespace {

using json::Value;
using json::ValueKind;

// Its own type so that parseSnapshotFixture catches only the refusals made here; any other
// exception from the readers passes through it.
struct FixtureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Never returns, so a reader may end on it with no return after it (permission does); the message
// reads like "fixture.peers[0]: a peer needs an \"id\"".
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw FixtureError(where + ": " + what);
}

// One JSON object being read: each member is taken once by name, and done()
// refuses whatever was not taken.
class Obj {
 public:
  // Keeps a reference to value, so the Value must outlive this Obj; a non-object is refused at
  // once, which keeps the asObject call in done() valid.
  Obj(const Value& value, std::string where) : value_(value), where_(std::move(where)) {
    if (value.kind() != ValueKind::Object) refuse(where_, "expected an object");
  }

  // Marks the key as taken even when it is absent; a null result tells the caller to leave its
  // field at the default it already holds.
  const Value* take(const std::string& key) {
    taken_.insert(key);
    return value_.find(key);
  }
  std::string path(const std::string& key) const { return where_ + "." + key; }

  // Must come after every take; a key present in the JSON but never taken is refused, the first
  // such key in the object's own iteration order.
  void done() const {
    for (const auto& [key, value] : value_.asObject()) {
      if (!taken_.count(key)) refuse(where_, "unknown key \"" + key + "\"");
    }
  }

  // An absent key leaves field as it was, so defaults survive; a present value of another kind is
  // refused with the key's path.
  void str(const std::string& key, std::string& field) {
    if (const Value* v = take(key)) {
      if (v->kind() != ValueKind::String) refuse(path(key), "expected a string");
      field = v->stringValue();
    }
  }
  void boolean(const std::string& key, bool& field) {
    if (const Value* v = take(key)) {
      if (v->kind() != ValueKind::Bool) refuse(path(key), "expected true or false");
      field = v->boolValue();
    }
  }
  template <class T>
  void number(const std::string& key, T& field) {
    // Goes through integer, so a fractional number, a string or a value outside T's range is
    // refused instead of being cast.
    if (const Value* v = take(key)) field = integer<T>(*v, path(key));
  }
  template <class T>
  void optionalNumber(const std::string& key, std::optional<T>& field) {
    if (const Value* v = take(key)) {
      if (v->kind() == ValueKind::Null) {
        field.reset();
      } else {
        field = integer<T>(*v, path(key));
      }
    }
  }
  // A present array replaces the list entirely rather than appending to it; an empty array leaves
  // an empty list.
  void strings(const std::string& key, std::vector<std::string>& list) {
    if (const Value* v = take(key)) {
      list.clear();
      for (const Value& element : array(*v, path(key))) {
        if (element.kind() != ValueKind::String) refuse(path(key), "expected strings");
        list.push_back(element.stringValue());
      }
    }
  }
  // One of the names, by its index; a number is taken as the index itself.
  template <class E>
  void choice(const std::string& key, E& field, std::initializer_list<const char*> names) {
    const Value* v = take(key);
    if (v == nullptr) return;
    // A name's index is its position in names: "pairing" among {"offline", "connecting",
    // "pairing", "online"} gives 2.
    if (v->kind() == ValueKind::String) {
      int index = 0;
      for (const char* name : names) {
        if (v->stringValue() == name) {
          field = static_cast<E>(index);
          return;
        }
        ++index;
      }
      std::string all;
      // Joins the names for the message with ", " only between them, e.g. "local, offering,
      // remote".
      for (const char* name : names) all += std::string(all.empty() ? "" : ", ") + name;
      refuse(path(key), "\"" + v->stringValue() + "\" is not one of " + all);
    }
    // A number is read as int32_t and cast to E as it stands.
    field = static_cast<E>(integer<int32_t>(*v, path(key)));
  }

  template <class T>
  static T integer(const Value& v, const std::string& where) {
    if (v.kind() != ValueKind::Int) refuse(where, "expected a whole number");
    const int64_t n = v.intValue();
    // The minimum is compared as int64_t and the maximum as uint64_t, guarded by n > 0, so T =
    // uint64_t needs no negative cast; for uint16_t, 70000 and -1 are both refused.
    if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (n > 0 && static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      refuse(where, std::to_string(n) + " is out of range");
    }
    return static_cast<T>(n);
  }
  // The reference points into v, so it stays valid only as long as v does.
  static const json::Array& array(const Value& v, const std::string& where) {
    if (v.kind() != ValueKind::Array) refuse(where, "expected an array");
    return v.asArray();
  }

 private:
  const Value& value_;
  std::string where_;
  std::set<std::string> taken_;
};

// Gives element paths for messages: at("fixture.scenes", 1) is "fixture.scenes[1]".
std::string at(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

template <class Fn>
void eachElement(Obj& o, const std::string& key, Fn&& fn) {
  // Taking the key keeps done() from refusing it; when it is absent fn is never called, and a
  // non-array is refused before any element is read.
  if (const Value* v = o.take(key)) {
    const json::Array& elements = Obj::array(*v, o.path(key));
    for (std::size_t i = 0; i < elements.size(); ++i) fn(elements[i], at(o.path(key), i));
  }
}

core::PeerStatus readPeer(const Value& v, const std::string& where) {
  core::PeerStatus peer;
  Obj o(v, where);
  o.str("id", peer.peerId);
  // Checked right after reading, so a missing "id" and an empty one are refused alike.
  if (peer.peerId.empty()) refuse(where, "a peer needs an \"id\"");
  o.str("name", peer.name);
  o.str("address", peer.address);
  o.str("platform", peer.platform);
  o.boolean("paired", peer.paired);
  o.boolean("input_source", peer.inputSource);
  // The index of each name is the value given to peer.state, so the list's order must follow the
  // enum's.
  o.choice("state", peer.state, {"offline", "connecting", "pairing", "online"});
  o.number("last_activity", peer.lastActivity);
  o.number("rtt_ms", peer.rttMs);
  o.str("pairing_code", peer.pairingCode);
  o.boolean("local_confirmed", peer.localConfirmed);
  o.boolean("remote_confirmed", peer.remoteConfirmed);
  o.boolean("not_trusted_by_peer", peer.notTrustedByPeer);
  o.done();
  return peer;
}

// Writes into the remote's per-monitor maps under the monitor's id; a name or input list is
// recorded only when the fixture gives one.
void readRemoteMonitor(const Value& v, const std::string& where, core::RemotePeerState& remote) {
  Obj o(v, where);
  std::string id;
  o.str("id", id);
  if (id.empty()) refuse(where, "a monitor needs an \"id\"");
  core::RemoteMonitorState state;
  o.number("state", state.availability);
  o.optionalNumber("input", state.input);
  remote.monitors[id] = state;
  if (const Value* name = o.take("name")) {
    if (name->kind() != ValueKind::String) refuse(o.path("name"), "expected a string");
    remote.monitorNames[id] = name->stringValue();
  }
  if (const Value* inputs = o.take("inputs")) {
    std::vector<uint16_t>& codes = remote.monitorInputs[id];
    for (const Value& code : Obj::array(*inputs, o.path("inputs"))) {
      // Each input code must fit uint16_t; a larger or negative number is refused with the
      // "inputs" path.
      codes.push_back(Obj::integer<uint16_t>(code, o.path("inputs")));
    }
  }
  o.done();
}

core::RemotePeerState readRemotePeer(const Value& v, const std::string& where) {
  core::RemotePeerState remote;
  Obj o(v, where);
  o.boolean("input_ready", remote.inputReady);
  o.boolean("awake", remote.awake);
  o.boolean("network_display_active", remote.ravOzeradeActive);
  o.boolean("audio_stream_active", remote.audioStreamActive);
  o.str("platform", remote.platform);
  eachElement(o, "monitors", [&](const Value& m, const std::string& w) { readRemoteMonitor(m, w, remote); });
  o.done();
  return remote;
}

core::RouterStatus readRouter(const Value& v, const std::string& where) {
  core::RouterStatus router;
  Obj o(v, where);
  // Names in index order: "local" is 0, "offering" 1, "remote" 2.
  o.choice("state", router.state, {"local", "offering", "remote"});
  o.str("focus_peer", router.focusPeer);
  o.str("controlled_by", router.controlledBy);
  o.number("epoch", router.epoch);
  o.number("events_sent", router.eventsSent);
  o.number("events_received", router.eventsReceived);
  o.str("reason", router.reason);
  o.done();
  return router;
}

core::LocalMonitorStatus readMonitor(const Value& v, const std::string& where) {
  core::LocalMonitorStatus row;
  Obj o(v, where);
  o.str("id", row.id);
  if (row.id.empty()) refuse(where, "a monitor needs an \"id\"");
  o.str("name", row.name);
  o.str("connector", row.connector);
  o.boolean("built_in", row.builtIn);
  o.number("state", row.availability);
  o.optionalNumber("input", row.lastInput);
  o.boolean("flapping", row.flapping);
  // An input is a code alone, or {"value", "name"}.
  eachElement(o, "inputs", [&](const Value& e, const std::string& w) {
    core::KnownInput input;
    // A bare number is an input code with an empty name; anything else must be an object with
    // "value" and "name", and the Obj constructor refuses any other kind.
    if (e.kind() == ValueKind::Int) {
      input.value = Obj::integer<uint16_t>(e, w);
    } else {
      Obj io(e, w);
      io.number("value", input.value);
      io.str("name", input.name);
      io.done();
    }
    row.inputs.push_back(input);
  });
  o.done();
  return row;
}

core::MonitorSwitchStatus readSwitch(const Value& v, const std::string& where) {
  core::MonitorSwitchStatus record;
  Obj o(v, where);
  // Seven names in index order, from "idle" at 0 to "switch_back_failed" at 6.
  o.choice("state", record.state,
           {"idle", "switching", "switched", "switch_failed", "switching_back", "switched_back",
            "switch_back_failed"});
  o.str("monitor_id", record.monitorId);
  o.str("monitor_name", record.monitorName);
  o.number("from", record.fromInput);
  o.number("to", record.toInput);
  o.optionalNumber("final", record.finalInput);
  o.str("result", record.result);
  o.str("message", record.message);
  o.number("started_ms", record.startedMs);
  o.done();
  return record;
}

display::RouteEntry readRoute(const Value& v, const std::string& where) {
  display::RouteEntry route;
  Obj o(v, where);
  o.str("computer", route.computer);
  o.str("monitor_key", route.monitor_key);
  o.str("monitor_name", route.monitor_name);
  o.optionalNumber("input", route.input);
  o.str("port", route.port);
  o.boolean("reads_when_active", route.reads_when_active);
  o.boolean("reads_when_inactive", route.reads_when_inactive);
  o.boolean("link_when_inactive", route.link_when_inactive);
  o.boolean("write_verified", route.write_verified);
  o.str("evidence", route.evidence);
  o.str("notes", route.notes);
  o.done();
  return route;
}

core::Scene readScene(const Value& v, const std::string& where) {
  core::Scene scene;
  Obj o(v, where);
  o.str("id", scene.id);
  o.str("name", scene.name);
  o.str("target", scene.target);
  o.strings("monitors", scene.monitors);
  o.boolean("switch_monitors", scene.switch_monitors);
  o.boolean("move_input", scene.move_input);
  o.str("audio_output", scene.audio_output);
  o.str("audio_input", scene.audio_input);
  // true or false sets the field; null is accepted and, like an absent key, leaves the scene's
  // default in place.
  if (const Value* clip = o.take("clipboard_sync")) {
    if (clip->kind() == ValueKind::Bool) {
      scene.clipboard_sync = clip->boolValue();
    } else if (clip->kind() != ValueKind::Null) {
      refuse(o.path("clipboard_sync"), "expected true, false or null");
    }
  }
  o.str("stream_deck_key", scene.stream_deck_key);
  eachElement(o, "monitor_inputs", [&](const Value& e, const std::string& w) {
    core::SceneMonitorInput entry;
    Obj io(e, w);
    io.str("monitor", entry.monitor);
    io.number("input", entry.input);
    io.done();
    scene.monitor_inputs.push_back(entry);
  });
  o.done();
  return scene;
}

core::AudioDevice readAudioDevice(const Value& v, const std::string& where) {
  core::AudioDevice device;
  Obj o(v, where);
  o.str("id", device.id);
  o.str("name", device.name);
  o.boolean("output", device.output);
  o.boolean("default", device.isDefault);
  o.done();
  return device;
}

core::StreamDeckDeviceStatus readStreamDeck(const Value& v, const std::string& where) {
  core::StreamDeckDeviceStatus deck;
  Obj o(v, where);
  o.str("path", deck.info.path);
  o.number("vendor_id", deck.info.vendorId);
  o.number("product_id", deck.info.productId);
  o.str("serial", deck.info.serialNumber);
  o.str("product", deck.info.product);
  o.str("manufacturer", deck.info.manufacturer);
  // The model comes from the catalogue by its ids, as the agent finds it.
  if (auto model = core::findStreamDeckModel(deck.info.vendorId, deck.info.productId)) {
    deck.model = *model;
  } else {
    // For ids the catalogue does not know, the model keeps its defaults apart from the ids, so
    // name and layout come only from the keys read below.
    deck.model.vendorId = deck.info.vendorId;
    deck.model.productId = deck.info.productId;
  }
  // Read after the catalogue lookup, so these keys override what the catalogue gave.
  o.str("model_name", deck.model.name);
  o.number("key_count", deck.model.keyCount);
  o.number("columns", deck.model.columns);
  o.number("rows", deck.model.rows);
  o.boolean("ready", deck.ready);
  o.str("status", deck.status);
  // Sized from the final key count: with key_count 15, "pressed" may hold 0 to 14 and 15 is
  // refused; a negative count gives no keys, so any pressed key is then refused.
  deck.keyStates.assign(static_cast<std::size_t>(std::max(deck.model.keyCount, 0)), false);
  if (const Value* pressed = o.take("pressed")) {
    for (const Value& key : Obj::array(*pressed, o.path("pressed"))) {
      const int index = Obj::integer<int>(key, o.path("pressed"));
      if (index < 0 || static_cast<std::size_t>(index) >= deck.keyStates.size()) {
        refuse(o.path("pressed"), "key " + std::to_string(index) + " is not on the device");
      }
      deck.keyStates[static_cast<std::size_t>(index)] = true;
    }
  }
  o.done();
  return deck;
}

// The settings go through the program's own reader, so a fixture holds
// exactly what config.json may hold.
core::Config readSettings(const Value& v, const std::string& where) {
  // Only the top-level keys are checked here, so an unknown settings key is refused with the
  // fixture's path before loadConfig sees the file; nested values are left to loadConfig.
  static const std::set<std::string> kKeys = {
      "format", "display_name", "port", "input_source", "hotkey_next", "hotkey_prev", "hotkey_emergency",
      "remap_ctrl_to_cmd", "pointer_speed", "edges", "clipboard_sync", "clipboard_images",
      "clipboard_max_bytes", "allow_monitor_writes", "route_map", "profiles", "manual_peers", "udp_beacon",
      "close_to_tray", "dark_mode", "monitor_follow"};
  if (v.kind() != ValueKind::Object) refuse(where, "expected an object");
  for (const auto& [key, value] : v.asObject()) {
    if (!kKeys.count(key)) refuse(where, "unknown key \"" + key + "\"");
  }
  // The directory exists only for this call; the Config is returned by value after loadConfig has
  // read the file.
  TempDir dir;
  writeText(dir / "config.json", v.dump(true));
  core::Result<core::Config> config = core::loadConfig(dir / "config.json");
  // loadConfig's own message is kept, prefixed with the settings path.
  if (!config) refuse(where, config.error());
  return *config;
}

// Maps each of the four names to its enum value; any other text is refused with the names it may
// take.
core::PermissionState permission(const std::string& name, const std::string& where) {
  if (name == "granted") return core::PermissionState::Granted;
  if (name == "denied") return core::PermissionState::Denied;
  if (name == "not_determined") return core::PermissionState::NotDetermined;
  if (name == "not_needed") return core::PermissionState::NotNeeded;
  refuse(where, "\"" + name + "\" is not one of granted, denied, not_determined, not_needed");
}

core::AgentSnapshot readSnapshot(const Value& root) {
  core::AgentSnapshot s;
  Obj o(root, "fixture");
  // Settings first: the fields the agent derives from them default to them.
  if (const Value* settings = o.take("settings")) s.config = readSettings(*settings, o.path("settings"));
  // These derived fields are set before the top-level keys are read, so those keys win: settings
  // display_name "Desk" with top-level "Office" gives "Office", and settings alone gives "Desk".
  s.displayName = s.config.display_name;
  s.monitorWritesAllowed = s.config.allow_monitor_writes;
  s.clipboardSettings.enabled = s.config.clipboard_sync;
  s.clipboardSettings.images = s.config.clipboard_images;
  s.clipboardSettings.maxBytes = s.config.clipboard_max_bytes;

  o.str("self_peer_id", s.selfPeerId);
  o.str("display_name", s.displayName);
  o.str("platform", s.platformName);
  o.str("data_dir", s.dataDir);
  o.number("port", s.port);
  o.boolean("pairing_mode", s.pairingMode);
  eachElement(o, "peers", [&](const Value& v, const std::string& w) { s.peers.push_back(readPeer(v, w)); });
  if (const Value* remote = o.take("remote_peers")) {
    // Keyed by peer id, so each remote's errors carry a path like "fixture.remote_peers.<id>".
    if (remote->kind() != ValueKind::Object) refuse(o.path("remote_peers"), "expected an object by peer id");
    for (const auto& [peerId, value] : remote->asObject()) {
      s.remotePeers[peerId] = readRemotePeer(value, o.path("remote_peers") + "." + peerId);
    }
  }
  if (const Value* router = o.take("router")) s.router = readRouter(*router, o.path("router"));
  if (const Value* perms = o.take("permissions")) {
    Obj p(*perms, o.path("permissions"));
    std::string capture, inject;
    p.str("capture", capture);
    p.str("inject", inject);
    // A missing or empty "capture" or "inject" leaves that permission at the snapshot's default.
    if (!capture.empty()) s.permissions.capturePermission = permission(capture, p.path("capture"));
    if (!inject.empty()) s.permissions.injectPermission = permission(inject, p.path("inject"));
    p.str("note", s.permissions.note);
    p.done();
  }
  o.str("capture_backend", s.captureBackend);
  o.str("injector_backend", s.injectorBackend);
  o.str("clipboard_backend", s.clipboardBackend);
  o.str("monitor_backend", s.monitorBackend);
  o.strings("monitor_limitations", s.monitorLimitations);
  if (const Value* clip = o.take("clipboard")) {
    Obj c(*clip, o.path("clipboard"));
    // Any of these overrides the value derived from settings above; an absent key keeps it.
    c.boolean("enabled", s.clipboardSettings.enabled);
    c.boolean("images", s.clipboardSettings.images);
    c.boolean("push", s.clipboardSettings.push);
    c.number("max_bytes", s.clipboardSettings.maxBytes);
    c.number("sent", s.clipboardStats.sent);
    c.number("received", s.clipboardStats.received);
    c.number("rejected", s.clipboardStats.rejected);
    c.str("last_event", s.clipboardStats.lastEvent);
    c.str("last_peer_id", s.clipboardStats.lastPeerId);
    c.done();
  }
  eachElement(o, "audio_devices",
              [&](const Value& v, const std::string& w) { s.audioDevices.push_back(readAudioDevice(v, w)); });
  o.boolean("audio_can_switch", s.audioCanSwitch);
  eachElement(o, "monitors", [&](const Value& v, const std::string& w) { s.monitors.push_back(readMonitor(v, w)); });
  if (const Value* record = o.take("monitor_switch")) s.monitorSwitch = readSwitch(*record, o.path("monitor_switch"));
  // Read after the settings, so it overrides allow_monitor_writes when present.
  o.boolean("monitor_writes_allowed", s.monitorWritesAllowed);
  eachElement(o, "scenes", [&](const Value& v, const std::string& w) { s.scenes.push_back(readScene(v, w)); });
  o.boolean("scene_running", s.sceneRunning);
  // Only a present "last_scene" sets lastScene; otherwise it stays as the snapshot's default.
  if (const Value* last = o.take("last_scene")) {
    Obj l(*last, o.path("last_scene"));
    core::SceneResult result;
    l.boolean("ok", result.ok);
    l.str("summary", result.summary);
    l.done();
    s.lastScene = result;
  }
  eachElement(o, "stream_decks",
              [&](const Value& v, const std::string& w) { s.streamDecks.push_back(readStreamDeck(v, w)); });
  eachElement(o, "routes", [&](const Value& v, const std::string& w) { s.routes.push_back(readRoute(v, w)); });
  // The root's done() comes last, so an error inside a member is reported before an unknown
  // top-level key.
  o.done();
  return s;
}

}  // namespace

core::Result<core::AgentSnapshot> parseSnapshotFixture(std::string_view text) {
  json::ParseError parseError;
  std::optional<Value> root = json::parse(text, &parseError);
  if (!root) {
    // A syntax error reports the parser's byte offset and message; no snapshot is read in that
    // case.
    return core::fail("not valid JSON at byte " + std::to_string(parseError.offset) + ": " + parseError.message);
  }
  try {
    // The first refusal ends reading and becomes the failure's text; nothing partly read is
    // returned.
    return readSnapshot(*root);
  } catch (const FixtureError& error) {
    return core::fail(error.what());
  }
}

core::Result<core::AgentSnapshot> readSnapshotFixture(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload does not throw, so a missing path and a directory both give the same
  // "no such fixture file" failure.
  if (!std::filesystem::is_regular_file(path, ec)) return core::fail(path.string() + ": no such fixture file");
  core::Result<core::AgentSnapshot> snapshot = parseSnapshotFixture(readText(path));
  if (!snapshot) return core::fail(path.string() + ": " + snapshot.error());
  return snapshot;
}

std::filesystem::path uiFixturePath(const std::string& name) {
  // Rooted at ZV_SOURCE_DIR, so fixtures are read from the source tree, not from the build
  // directory.
  return std::filesystem::path(ZV_SOURCE_DIR) / "tests" / "app" / "ui" / "fixtures" / (name + ".json");
}

core::AgentSnapshot loadSnapshotFixture(const std::string& name) {
  core::Result<core::AgentSnapshot> snapshot = readSnapshotFixture(uiFixturePath(name));
  if (!snapshot) {
    // ADD_FAILURE is non-fatal: the test goes on with the default snapshot returned below.
    ADD_FAILURE() << snapshot.error();
    return {};
  }
  return std::move(snapshot).value();
}

}  // namespace zorvane::test
