/*
 * Maps each display enum value to a fixed lowercase, underscore-separated name for text output.
 * Each function switches over every listed enumerator and returns a string literal, so the pointer
 * stays valid for the program's whole life and must not be freed. The return after each switch
 * covers a value outside the enumerators, such as an integer cast to the enum, by giving the name
 * of a default state.
 */
#include "zorvane/display/monitor_enums.h"

namespace zorvane::display {

const char* connectorTypeName(ConnectorType type) {
  switch (type) {
    case ConnectorType::unknown: return "unknown";
    case ConnectorType::internal: return "internal";
    case ConnectorType::hdmi: return "hdmi";
    case ConnectorType::displayport: return "displayport";
    case ConnectorType::embeddedDisplayport: return "embedded_displayport";
    case ConnectorType::usbC: return "usb_c";
    case ConnectorType::thunderbolt: return "thunderbolt";
    case ConnectorType::dvi: return "dvi";
    case ConnectorType::vga: return "vga";
    case ConnectorType::wireless: return "wireless";
    case ConnectorType::virtualDisplay: return "virtual";
    case ConnectorType::other: return "other";
  }
  // Reached only for a value that matches no case; it is named unknown rather than rejected.
  return "unknown";
}

const char* edidStatusName(EdidStatus status) {
  switch (status) {
    case EdidStatus::missing: return "missing";
    case EdidStatus::invalid: return "invalid";
    case EdidStatus::checksumMismatch: return "checksum_mismatch";
    case EdidStatus::valid: return "valid";
  }
  // An out-of-range EDID status reads as missing, the same name EdidStatus::missing gets.
  return "missing";
}

const char* inputSelectStatusName(InputSelectStatus status) {
  switch (status) {
    case InputSelectStatus::notTested: return "not_tested";
    case InputSelectStatus::unsupported: return "unsupported";
    case InputSelectStatus::unknown: return "unknown";
    case InputSelectStatus::readable: return "readable";
    case InputSelectStatus::writeAcceptedUnverified: return "write_accepted_unverified";
    case InputSelectStatus::writableVerified: return "writable_verified";
    case InputSelectStatus::writeFailed: return "write_failed";
  }
  return "unknown";
}

const char* presenceStateName(PresenceState state) {
  switch (state) {
    case PresenceState::unknown: return "unknown";
    case PresenceState::active: return "active";
    case PresenceState::presentNoDdc: return "present_no_ddc";
    case PresenceState::presentNotProbed: return "present_not_probed";
    case PresenceState::absent: return "absent";
  }
  return "unknown";
}

}  // namespace zorvane::display
