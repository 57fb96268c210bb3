/*
 * Reads a JSON route map that records which computer is cabled to which input of which monitor and
 * what DDC/CI behaviour has been verified for each, then uses it to explain whether a monitor
 * switched to another input can be switched back. parseRouteMap checks the format and builds
 * RouteEntry records; parseRouteInput accepts an input as an integer, a number or a strtoul-style
 * string; explainReturnPath compares inputs by low byte only.
 */
#include "zorvane/display/route_map.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace zorvane::display {
namespace {

using json::Value;
using json::ValueKind;

constexpr const char* kFallback = "Use the monitor's own input button";

// A missing member or one of another kind reads as an empty string, so a number in "computer"
// fails the required-field check.
std::string stringMember(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v != nullptr && v->kind() == ValueKind::String ? v->stringValue() : std::string();
}

// Only a literal true counts; a missing flag or the string "true" is false.
bool trueMember(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v != nullptr && v->kind() == ValueKind::Bool && v->boolValue();
}

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text read the way strtoul reads it (base from the prefix, optional
// sign, "-" negating modulo 2^32, saturation at 0xFFFFFFFF), accepted only
// when the whole text is consumed.
std::optional<uint32_t> parseUnsignedText(const std::string& text) {
  // Examples: "0x1F" reads as 31, "010" as octal 8, "-1" as 0xFFFFFFFF. "0x" has no hex digit
  // after the x, so it is read in base 8, stops at the "x" and is rejected.
  std::size_t p = 0;
  while (p < text.size() && isCSpace(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  unsigned base = 10;
  if (p < text.size() && text[p] == '0') {
    if (p + 2 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[p + 2]))) {
      base = 16;
      p += 2;
    } else {
      base = 8;
    }
  }
  const std::size_t digitsStart = p;
  uint64_t value = 0;
  bool saturated = false;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    // A digit letter beyond the base stops the scan, so the whole text then fails the check below.
    if (digit >= base) break;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) {
      saturated = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (p == digitsStart || p != text.size()) return std::nullopt;
  uint32_t result = static_cast<uint32_t>(value);
  // A saturated value stays 0xFFFFFFFF even when negative, as with strtoul.
  if (negative && !saturated) result = static_cast<uint32_t>(0u - result);
  return result;
}

}  // namespace

std::optional<uint16_t> parseRouteInput(const Value* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    // Integers are taken only within 0 to 65535; nothing wraps.
    case ValueKind::Int: {
      const int64_t i = value->intValue();
      if (i < 0 || i > 0xFFFF) return std::nullopt;
      return static_cast<uint16_t>(i);
    }
    case ValueKind::Double: {
      // Truncating a double outside the int64 range (or NaN) is undefined,
      // so the range is checked on the double itself: anything above -1 and
      // below 65536 truncates into 0..65535.
      const double d = value->doubleValue();
      if (!(d > -1.0 && d < 65536.0)) return std::nullopt;
      // For example 12.9 gives 12 and -0.5 gives 0.
      return static_cast<uint16_t>(static_cast<int64_t>(d));
    }
    case ValueKind::String: {
      const auto parsed = parseUnsignedText(value->stringValue());
      // "-1" reads as 0xFFFFFFFF and is rejected here by the range check.
      if (!parsed || *parsed > 0xFFFF) return std::nullopt;
      return static_cast<uint16_t>(*parsed);
    }
    default:
      return std::nullopt;
  }
}

// Any bad entry fails the whole map, and error, when given, gets the reason; an empty routes array
// gives an empty list. A missing or null input leaves the entry's input unset instead of failing.
std::optional<std::vector<RouteEntry>> parseRouteMap(const Value& root, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<std::vector<RouteEntry>> {
    if (error != nullptr) *error = std::move(text);
    return std::nullopt;
  };
  if (root.kind() != ValueKind::Object) return fail("route map must be a JSON object");
  const std::string format = stringMember(root, "format");
  if (format != "zorvane-route-map/1" && format != "tamblin-route-map/1") {
    return fail("unknown route map format (expected zorvane-route-map/1)");
  }
  const Value* routes = root.find("routes");
  if (routes == nullptr || routes->kind() != ValueKind::Array) {
    return fail("route map has no 'routes' array");
  }

  std::vector<RouteEntry> entries;
  for (const Value& item : routes->asArray()) {
    if (item.kind() != ValueKind::Object) return fail("route entry is not an object");
    RouteEntry e;
    e.computer = stringMember(item, "computer");
    e.monitor_key = stringMember(item, "monitor_key");
    if (e.computer.empty() || e.monitor_key.empty()) {
      return fail("route entry needs 'computer' and 'monitor_key'");
    }
    e.monitor_name = stringMember(item, "monitor_name");
    const Value* input = item.find("input");
    if (input != nullptr && input->kind() != ValueKind::Null) {
      e.input = parseRouteInput(input);
      if (!e.input) return fail("route entry has an invalid 'input' for " + e.computer);
    }
    e.port = stringMember(item, "port");
    e.reads_when_active = trueMember(item, "reads_when_active");
    e.reads_when_inactive = trueMember(item, "reads_when_inactive");
    e.link_when_inactive = trueMember(item, "link_when_inactive");
    e.write_verified = trueMember(item, "write_verified");
    e.evidence = stringMember(item, "evidence");
    e.notes = stringMember(item, "notes");
    entries.push_back(std::move(e));
  }
  return entries;
}

// The first entry matching both names wins, so a repeated pair later in the list is never
// returned.
const RouteEntry* RouteMap::find(std::string_view computer, std::string_view monitorKey) const {
  for (const RouteEntry& e : entries) {
    if (e.computer == computer && e.monitor_key == monitorKey) return &e;
  }
  return nullptr;
}

std::vector<const RouteEntry*> RouteMap::routesForMonitor(std::string_view monitorKey) const {
  std::vector<const RouteEntry*> out;
  for (const RouteEntry& e : entries) {
    if (e.monitor_key == monitorKey) out.push_back(&e);
  }
  return out;
}

// Only the low byte is shown: 0x0111 prints as "0x11".
std::string hexLowByte(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value & 0xFF));
  return text;
}

// Decides whether any computer could bring the monitor back to computer's own input after it is
// switched to targetInput. Inputs match on low bytes only, and the fallback text is set on every
// path.
ReturnPathExplanation explainReturnPath(const RouteMap& map, std::string_view monitorKey,
                                        std::string_view computer, uint16_t targetInput) {
  ReturnPathExplanation out;
  out.fallback = kFallback;
  const std::string who(computer);
  const RouteEntry* home = map.find(computer, monitorKey);
  if (home == nullptr) {
    out.explanation = "No route recorded for computer '" + who + "' on this monitor.";
    return out;
  }
  if (!home->input) {
    out.explanation =
        "The input '" + who + "' is cabled to is not known yet, so there is nothing to return to.";
    return out;
  }
  const uint8_t target = static_cast<uint8_t>(targetInput & 0xFF);
  // Switching to the computer's own input needs no return path.
  if (static_cast<uint8_t>(*home->input & 0xFF) == target) {
    out.hasReturnPath = true;
    out.explanation = "Target is this computer's own input; the switch keeps the monitor here.";
    return out;
  }

  const std::vector<const RouteEntry*> routes = map.routesForMonitor(monitorKey);
  const RouteEntry* onTarget = nullptr;  // the computer whose cable is on the target input
  for (const RouteEntry* r : routes) {
    // If several routes sit on the target input, the last in map order is taken.
    if (r->input && static_cast<uint8_t>(*r->input & 0xFF) == target) onTarget = r;
  }
  for (const RouteEntry* r : routes) {
    // The computer on the target input will be the active one, so it needs reads while active and
    // a verified write; every other computer needs link, reads and a verified write while
    // inactive. The home computer is never onTarget here, so it qualifies only through the
    // inactive flags.
    const bool verified = r == onTarget
                              ? r->reads_when_active && r->write_verified
                              : r->link_when_inactive && r->reads_when_inactive && r->write_verified;
    if (verified) out.verifiedComputers.push_back(r->computer);
  }

  const std::string homeHex = hexLowByte(*home->input);
  if (!out.verifiedComputers.empty()) {
    out.hasReturnPath = true;
    // Separators go between entries by position, not by what was written so
    // far: an empty id (possible in a map built in code) keeps its place.
    std::string joined;
    for (size_t i = 0; i < out.verifiedComputers.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += out.verifiedComputers[i];
    }
    out.explanation = "Verified return path: " + joined + " can switch the monitor back to " + homeHex + ".";
    return out;
  }
  out.explanation = "After switching to " + hexLowByte(targetInput) +
                    ", no computer has a VERIFIED way to switch the monitor back to " + homeHex + " (" +
                    who + ").";
  // When no computer was verified, the reason names only the first missing flag of the computer on
  // the target input.
  if (onTarget == nullptr) {
    out.explanation += " No computer is recorded on input " + hexLowByte(targetInput) + ".";
  } else if (!onTarget->reads_when_active) {
    out.explanation += " '" + onTarget->computer + "' has no verified DDC/CI path to this monitor.";
  } else if (!onTarget->write_verified) {
    out.explanation += " '" + onTarget->computer + "' has not had a verified switch yet.";
  }
  return out;
}

}  // namespace zorvane::display
