#pragma once
// One test's world of simulated monitors: a fixture file in a fresh folder
// (its state file and journal beside it) and backends over it with short
// time limits. When the world ends it releases every simulated call still
// hanging, waits until every DDC call thread has finished, and fails the
// test if the simulation saw a handle destroyed under a running call.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/src/backends/windows_monitor_backend.h"
#include "platform/sim/monitors/sim_monitors.h"
#include "tests/support/temp_dir.h"

namespace zorvane::test {

class SimMonitorWorld {
 public:
  SimMonitorWorld();
  ~SimMonitorWorld();
  SimMonitorWorld(const SimMonitorWorld&) = delete;
  SimMonitorWorld& operator=(const SimMonitorWorld&) = delete;

  // Writes the fixture (a whole JSON document).
  void write(const std::string& fixtureJson);
  const std::filesystem::path& fixture() const { return fixture_; }
  const TempDir& dir() const { return dir_; }

  std::unique_ptr<display::IMonitorPort> port() const;
  std::unique_ptr<display::windows::WindowsMonitorBackend> backend(
      display::windows::WindowsBackendOptions options = fastOptions()) const;
  // The parsed fixture (fails the test when it does not load).
  platform::sim::SimMonitorFixture loaded() const;
  std::vector<platform::sim::SimJournalEntry> journal() const;

  // Limits short enough for tests and long enough for a loaded machine to
  // answer a call that does not hang.
  static display::windows::WindowsBackendOptions fastOptions();

  // What the destructor does; callable earlier.
  void settle();

 private:
  TempDir dir_;
  std::filesystem::path fixture_;
};

// A monitor entry's EDID as fixture hex: a real monitor's EDID from the
// parser fixtures (by file name), or built bytes.
std::string edidHex(const std::string& fixtureFileName);
std::string toHex(const std::vector<uint8_t>& bytes);

}  // namespace zorvane::test
