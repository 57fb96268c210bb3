#pragma once
// Small enumerations shared by monitor enumeration, inspection, switching and
// presence tracking, with the stable texts that logs, reports and the user
// interface show for them. A value outside an enumeration still gets a text.

#include <cstdint>

namespace zorvane::display {

enum class ConnectorType : int32_t {
  unknown = 0,
  internal = 1,
  hdmi = 2,
  displayport = 3,
  embeddedDisplayport = 4,
  usbC = 5,
  thunderbolt = 6,
  dvi = 7,
  vga = 8,
  wireless = 9,
  virtualDisplay = 10,
  other = 11,
};

enum class EdidStatus : int32_t {
  missing = 0,
  invalid = 1,
  checksumMismatch = 2,
  valid = 3,
};

// What is known about VCP 0x60 (input select) of a monitor.
enum class InputSelectStatus : int32_t {
  notTested = 0,
  unsupported = 1,
  unknown = 2,
  readable = 3,
  writeAcceptedUnverified = 4,
  writableVerified = 5,
  writeFailed = 6,
};

enum class PresenceState : int32_t {
  unknown = 0,
  active = 1,
  presentNoDdc = 2,
  presentNotProbed = 3,
  absent = 4,
};

// Out-of-range values give "unknown" (for EDID states "missing").
const char* connectorTypeName(ConnectorType type);
const char* edidStatusName(EdidStatus status);
const char* inputSelectStatusName(InputSelectStatus status);
const char* presenceStateName(PresenceState state);

}  // namespace zorvane::display
