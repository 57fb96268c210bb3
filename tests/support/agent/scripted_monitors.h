#pragma once
// A monitor backend in memory for the agent's monitor tests: monitors with an
// identity key, a name, a capabilities string and an input, that can be
// unplugged, made silent, told where a written input really lands (a third
// input, or nowhere), made to stop answering once switched away, and held in
// a write until the test lets it go. Thread-safe; every call is journaled.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/display/monitor_backend.h"

namespace zorvane::test {

struct ScriptedMonitor {
  std::string key{};
  std::string name{};
  std::string capabilities = "(vcp(60(0F 11)))";
  uint16_t input = 0x0F;      // VCP 0x60 now
  bool builtIn = false;
  bool ddcChannel = true;
  bool answers = true;        // false: every DDC/CI call fails (no answer)
  bool plugged = true;        // false: not enumerated
  // Where a write of a given input really lands (absent: where it was asked);
  // a value equal to the input before means the write is ignored.
  std::map<uint16_t, uint16_t> landsOn{};
  // The monitor answers only while it shows one of these inputs (empty: any).
  std::vector<uint16_t> answersOn{};
};

class ScriptedMonitors final : public display::IMonitorBackend {
 public:
  void add(ScriptedMonitor monitor);
  // Changes one monitor in place.
  template <class F>
  void edit(const std::string& key, F&& f) {
    std::lock_guard lock(mutex_);
    if (ScriptedMonitor* m = findLocked(key)) f(*m);
  }
  uint16_t input(const std::string& key) const;

  // Writes wait until released (a monitor that takes its time).
  void holdWrites(bool hold);
  // Blocks until a write is waiting under holdWrites.
  bool waitForHeldWrite(int timeoutMs);

  // "enum", "caps <key>", "read <key> <code>", "write <key> <code> <value>".
  std::vector<std::string> journal() const;
  int count(const std::string& prefix) const;

  std::string backendName() const override { return "scripted"; }
  std::string platformName() const override { return "test"; }
  std::vector<display::MonitorInfo> enumerateMonitors() override;
  display::CapabilitiesResult readCapabilitiesString(const display::MonitorInfo& monitor) override;
  display::VcpResult readVcp(const display::MonitorInfo& monitor, uint8_t vcpCode) override;
  display::OperationResult writeVcp(const display::MonitorInfo& monitor, uint8_t vcpCode, uint16_t value) override;
  std::vector<std::string> knownLimitations() const override { return {}; }

 private:
  ScriptedMonitor* findLocked(const std::string& key);
  bool answeringLocked(const ScriptedMonitor& m) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ScriptedMonitor> monitors_;
  std::vector<std::string> journal_;
  bool holdWrites_ = false;
  int heldWrites_ = 0;
};

}  // namespace zorvane::test
