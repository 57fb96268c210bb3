#pragma once
// The agent's user settings and their file, config.json in the data folder.
//
// Reading is forgiving field by field: a missing member, or one of another
// kind, keeps the field's default; numbers are cut to the field's width.
// Only text that is not a JSON object fails the load. Unknown members are
// dropped by the next save. The file is written pretty, in a fixed member
// order, through writeFileAtomic.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/result.h"

namespace zorvane::json {
class Value;
}

namespace zorvane::core {

struct Hotkey {
  uint8_t modifiers = 0;  // Ctrl 1, Shift 2, Alt 4, GUI 8 (either side)
  uint16_t usage = 0;     // HID usage on the keyboard page
  bool operator==(const Hotkey&) const = default;
};

struct EdgeBinding {
  std::string edge;  // "left", "right", "top" or "bottom" (any text is kept)
  std::string peer;  // peer id
  bool operator==(const EdgeBinding&) const = default;
};

struct MonitorFollowSettings {
  bool enabled = false;
  std::string monitor;       // identity key of the followed monitor
  std::string monitor_name;  // its display name
  uint16_t local_input = 0;  // VCP 0x60 value that shows this computer
  std::map<std::string, uint16_t> peer_inputs;  // by peer id
  bool operator==(const MonitorFollowSettings&) const = default;
};

struct Config {
  std::string display_name = "Zorvane";
  uint16_t port = 47803;
  bool input_source = true;
  Hotkey hotkey_next{5, 0x4F};       // Ctrl+Alt+Right
  Hotkey hotkey_prev{5, 0x50};       // Ctrl+Alt+Left
  Hotkey hotkey_emergency{7, 0x29};  // Ctrl+Shift+Alt+Escape
  bool remap_ctrl_to_cmd = true;
  double pointer_speed = 1.0;
  std::vector<EdgeBinding> edges;
  bool clipboard_sync = false;
  bool clipboard_images = false;
  uint32_t clipboard_max_bytes = 0x100000;
  bool allow_monitor_writes = false;
  std::string route_map;  // empty: route-map.json in the data folder
  std::string profiles;   // empty: profiles.json in the data folder
  std::vector<std::string> manual_peers;  // "host:port"
  bool udp_beacon = true;
  bool close_to_tray = true;
  bool dark_mode = true;
  MonitorFollowSettings monitor_follow;

  // Fails with "could not write <path>"; the old file then stays.
  [[nodiscard]] Status save(const std::filesystem::path& path) const;

  bool operator==(const Config&) const = default;
};

// The defaults when the file cannot be read; fails with "config is not valid
// JSON: <parser message> (<path>). Correct the file, or remove it to start
// with the default settings." when its text is not a JSON object (the
// message "the top level is not an object" for valid JSON of another kind).
// A "format" other than "zorvane-config/1" fails as well ("config has a
// format this version of Zorvane cannot read: ..."); a file without one loads.
[[nodiscard]] Result<Config> loadConfig(const std::filesystem::path& path);
// The same for text already read from the file at path (which the errors
// name).
[[nodiscard]] Result<Config> parseConfig(const std::string& text, const std::filesystem::path& path);

// fallback when value is null or not an object; each member that is not a
// usable number keeps fallback's.
Hotkey hotkeyFromJson(const json::Value* value, Hotkey fallback);
json::Value hotkeyToJson(const Hotkey& hotkey);

}  // namespace zorvane::core
