#pragma once
// The monitor backend: everything above it (inspection, verified switching,
// presence, the agent's monitor worker) talks to monitors only through this.
// Implementations say which threads may call them.

#include <cstdint>
#include <string>
#include <vector>

#include "zorvane/display/ddc_status.h"
#include "zorvane/display/monitor_info.h"

namespace zorvane::display {

class IMonitorBackend {
 public:
  // Out of line, so the vtable lives in one object file.
  virtual ~IMonitorBackend();

  // Carried in MonitorInfo::backend of every record this backend enumerates.
  virtual std::string backendName() const = 0;
  virtual std::string platformName() const = 0;
  virtual std::vector<MonitorInfo> enumerateMonitors() = 0;

  // The record must come from an enumeration of this backend (or of the one a
  // wrapper forwards to); how old it may be is the backend's business. These
  // never throw for monitor-level failures: the status part says what failed.
  virtual CapabilitiesResult readCapabilitiesString(const MonitorInfo& monitor) = 0;
  virtual VcpResult readVcp(const MonitorInfo& monitor, uint8_t vcpCode) = 0;
  virtual OperationResult writeVcp(const MonitorInfo& monitor, uint8_t vcpCode, uint16_t value) = 0;

  // Human-readable limitations, shown to the user.
  virtual std::vector<std::string> knownLimitations() const = 0;
};

}  // namespace zorvane::display
