#pragma once
// A monitor backend that passes every read straight through to another one
// and refuses every VCP write without calling it. The background work on
// monitors (enumeration, presence polling, inspection) goes through this
// view, so whatever an inspection step tries, it can never write to a monitor.
//
// Threads: exactly as thread-safe as the wrapped backend; writeVcp only
// counts, atomically, and may be called from any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zorvane/display/monitor_backend.h"

namespace zorvane::display {

class ReadOnlyBackend : public IMonitorBackend {
 public:
  // Not owned: the wrapped backend outlives this view.
  explicit ReadOnlyBackend(IMonitorBackend& wrapped) : wrapped_(wrapped) {}
  ~ReadOnlyBackend() override;

  // The wrapped backend's identifiers, so reports show the real backend.
  std::string backendName() const override;
  std::string platformName() const override;
  std::vector<MonitorInfo> enumerateMonitors() override;
  CapabilitiesResult readCapabilitiesString(const MonitorInfo& monitor) override;
  VcpResult readVcp(const MonitorInfo& monitor, uint8_t vcpCode) override;
  // Always status 8, "Read-only mode: VCP writes are disabled".
  OperationResult writeVcp(const MonitorInfo& monitor, uint8_t vcpCode, uint16_t value) override;
  // The wrapped backend's list with the read-only text last.
  std::vector<std::string> knownLimitations() const override;

  uint32_t refusalCount() const { return refusals_.load(); }

 private:
  IMonitorBackend& wrapped_;
  std::atomic<uint32_t> refusals_{0};
};

}  // namespace zorvane::display
