#pragma once
// The route map (route-map.json): for each pair of computer and shared
// monitor, which VCP 0x60 input that computer's cable is on and what has been
// learned about its DDC/CI link. The switch planner uses it to pick the
// computer that writes a switch and to refuse a switch after which nobody
// could switch the monitor back. The user or another tool writes the file;
// the reader is strict and rejects the whole file on the first error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvane/core/json_value.h"

namespace zorvane::display {

struct RouteEntry {
  std::string computer;     // compared byte for byte
  std::string monitor_key;  // the monitor's identity key
  std::string monitor_name;
  std::optional<uint16_t> input;  // VCP 0x60 value of this computer's cable
  std::string port;
  bool reads_when_active = false;
  bool reads_when_inactive = false;
  bool link_when_inactive = false;
  bool write_verified = false;
  std::string evidence;
  std::string notes;
};

struct RouteMap {
  std::vector<RouteEntry> entries;  // file order; duplicates kept

  // The first entry for the computer and monitor, or null.
  const RouteEntry* find(std::string_view computer, std::string_view monitorKey) const;
  // Every entry of the monitor, in file order.
  std::vector<const RouteEntry*> routesForMonitor(std::string_view monitorKey) const;
};

struct ReturnPathExplanation {
  bool hasReturnPath = false;
  std::string explanation;
  std::vector<std::string> verifiedComputers;  // route-map order
  std::string fallback;  // always "Use the monitor's own input button"
};

// The entries of the parsed file, or nothing with the error text stored
// through error (when it is not null).
std::optional<std::vector<RouteEntry>> parseRouteMap(const json::Value& root, std::string* error);

// The "input" member (null when absent) as a 16-bit input code, or nothing
// when it is absent or unreadable.
std::optional<uint16_t> parseRouteInput(const json::Value* value);

// Whether, after the monitor is switched to targetInput, some computer has a
// verified way to switch it back to computer's input. Inputs are compared by
// their low byte.
ReturnPathExplanation explainReturnPath(const RouteMap& map, std::string_view monitorKey,
                                        std::string_view computer, uint16_t targetInput);

// The low byte as "0x%02X".
std::string hexLowByte(uint16_t value);

}  // namespace zorvane::display
