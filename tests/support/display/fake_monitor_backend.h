#pragma once
// A monitor backend in memory for tests of what sits on top of one: monitors
// with identity keys, VCP registers, a capabilities string, a status that
// every DDC/CI call fails with when set, and a journal of the calls made.
// Thread-safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/display/monitor_backend.h"

namespace zorvane::test {

class FakeMonitorBackend final : public display::IMonitorBackend {
 public:
  // A monitor with this identity key (the id is "fake:" + position).
  void addMonitor(const std::string& identityKey, const std::string& capabilities = "(vcp(10 60))");
  void removeMonitors();
  void setRegister(const std::string& identityKey, uint8_t code, uint16_t value);
  std::optional<uint16_t> getRegister(const std::string& identityKey, uint8_t code) const;
  // Every DDC/CI call fails with this status from now on (nullopt: none).
  void failCallsWith(std::optional<display::DdcStatus> status);

  // "enum", "caps <key>", "read <key> <code>", "write <key> <code> <value>".
  std::vector<std::string> journal() const;
  int count(const std::string& prefix) const;
  // The id of the record the last DDC/CI call named.
  std::string lastMonitorId() const;

  std::string backendName() const override { return "fake"; }
  std::string platformName() const override { return "test"; }
  std::vector<display::MonitorInfo> enumerateMonitors() override;
  display::CapabilitiesResult readCapabilitiesString(const display::MonitorInfo& monitor) override;
  display::VcpResult readVcp(const display::MonitorInfo& monitor, uint8_t vcpCode) override;
  display::OperationResult writeVcp(const display::MonitorInfo& monitor, uint8_t vcpCode, uint16_t value) override;
  std::vector<std::string> knownLimitations() const override { return {"fake limitation"}; }

 private:
  struct Monitor {
    display::MonitorInfo info;
    std::string capabilities;
    std::map<uint8_t, uint16_t> registers;
  };
  Monitor* findLocked(const display::MonitorInfo& monitor);

  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::optional<display::DdcStatus> failure_;
  std::vector<std::string> journal_;
  std::string lastMonitorId_;
};

}  // namespace zorvane::test
