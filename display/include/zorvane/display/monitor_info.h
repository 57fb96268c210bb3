#pragma once
// One enumerated monitor, as every backend reports it. A plain value that owns
// all its strings and vectors.

#include <cstdint>
#include <string>
#include <vector>

#include "zorvane/display/edid.h"
#include "zorvane/display/monitor_enums.h"
#include "zorvane/display/monitor_identity_kind.h"

namespace zorvane::display {

struct MonitorInfo {
  std::string id;       // backend-local; valid for one enumeration only
  std::string backend;  // IMonitorBackend::backendName of the enumerating backend
  std::string osName;
  EdidInfo edid;
  std::vector<uint8_t> edidBytes;
  std::string identityKey;  // 16 lower-case hex digits, stable across peers
  IdentityKind identityKind = IdentityKind::connectionPath;
  std::string manufacturer;  // three-letter PNP id
  uint16_t productCode = 0;
  std::string displayName;
  bool serialUsable = false;
  std::string serialHash;  // 12 lower-case hex digits, or empty
  std::vector<std::string> identityNotes;
  ConnectorType connector = ConnectorType::unknown;
  std::string sourceDeviceName;  // the display source showing the monitor
  std::string connectionPath;    // stable per port, local to this computer
  bool builtIn = false;
  std::vector<std::string> notes;  // informational, in the order written
  bool ddcChannel = false;         // the backend holds a DDC/CI handle
  std::vector<std::string> warnings;
};

}  // namespace zorvane::display
