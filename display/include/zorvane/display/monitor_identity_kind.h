#pragma once

#include <cstdint>

namespace zorvane::display {

// How a monitor's identity key was formed. Kinds 1 and 2 hash this computer's
// own connection path into the key, so only kind 0 keys name the same monitor
// on different computers; a kind 1 or 2 key is meaningful to its own computer
// alone.
enum class IdentityKind : int32_t {
  edid = 0,          // EDID alone: usable serial, unique in the enumeration
  edidAndPath = 1,   // EDID plus the connection path
  connectionPath = 2 // connection path and OS data, no usable EDID
};

}  // namespace zorvane::display
