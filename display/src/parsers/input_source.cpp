/*
 * Turns input-source values into display names through a table indexed from value 1, and keeps an
 * InputList of described inputs without repeats.
 */
#include "zorvane/display/input_source.h"

#include <cstdio>

namespace zorvane::display {
namespace {

constexpr const char* kNames[] = {
    "Analog video (RGB) 1", "Analog video (RGB) 2", "DVI 1",
    "DVI 2",                "Composite video 1",    "Composite video 2",
    "S-Video 1",            "S-Video 2",            "Tuner 1",
    "Tuner 2",              "Tuner 3",              "Component video 1",
    "Component video 2",    "Component video 3",    "DisplayPort 1",
    "DisplayPort 2",        "HDMI 1",               "HDMI 2",
};

}  // namespace

std::optional<std::string> inputSourceName(uint16_t value) {
  // Value 0 and values past the table's 18 entries get no name.
  if (value < 1 || value > std::size(kNames)) return std::nullopt;
  return std::string(kNames[value - 1]);
}

InputEntry describeInput(uint16_t value) {
  InputEntry entry;
  entry.value = value;
  char text[64];
  if (auto name = inputSourceName(value)) {
    entry.name = *name;
    entry.known = true;
  } else if (auto low = inputSourceName(value & 0xFF); low && value >= 0x100) {
    std::snprintf(text, sizeof text, "%s (raw 0x%04X)", low->c_str(), static_cast<unsigned>(value));
    entry.name = text;
    entry.known = true;
  } else {
    std::snprintf(text, sizeof text, "Vendor-specific 0x%02X", static_cast<unsigned>(value));
    entry.name = text;
  }
  return entry;
}

// A value already added returns its existing entry, so each value is described once; the reference
// lasts only until the next push_back.
InputEntry& InputList::add(uint16_t value) {
  for (InputEntry& entry : entries_) {
    if (entry.value == value) return entry;
  }
  entries_.push_back(describeInput(value));
  return entries_.back();
}

}  // namespace zorvane::display
