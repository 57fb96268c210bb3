#pragma once
// Two or three agents, each the agent test program (tests/tools/zv_agent.cpp)
// in a process of its own, paired with each other before they start (the
// identities and peers.json are written by the test), connected over
// 127.0.0.1, and cabled to simulated monitors of one shared world: each has
// its own fixture, all name the same state file and journal
// (docs/simulated-devices.md, "Several computers and one monitor").

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process/child_process.h"
#include "tests/support/temp_dir.h"
#include "zorvane/core/json_value.h"

namespace zorvane::test {

// A member of an object (a shared null when missing), for reading replies.
const json::Value& jsonMember(const json::Value& object, std::string_view key);

class TrioAgent {
 public:
  std::string name;
  std::filesystem::path data;
  std::filesystem::path fixture;  // this computer's simulated monitors
  std::string id;                 // peer id
  uint16_t port = 0;
  std::unique_ptr<ChildProcess> child;

  // Sends one command and returns its reply line (log lines are skipped).
  std::string ask(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The "monitors" command's JSON.
  json::Value monitors();
  json::Value snapshot();
  // Polls monitors() until pred holds; the last value seen either way.
  std::optional<json::Value> waitMonitors(const std::function<bool(const json::Value&)>& pred,
                                          std::chrono::milliseconds timeout);
  // Waits until the switch record is no longer in flight; its JSON.
  json::Value settledSwitch(std::chrono::milliseconds timeout = std::chrono::seconds(40));
};

class AgentTrio {
 public:
  // fixtures: each computer's fixture JSON; the state file and journal are
  // "world.state" and "world.journal" beside them (the fixture must name
  // them). Starts every agent and waits until each is online with all others.
  explicit AgentTrio(const std::vector<std::pair<std::string, std::string>>& nameAndFixture);
  ~AgentTrio();

  TrioAgent& operator[](std::size_t i) { return *agents_.at(i); }
  std::size_t size() const { return agents_.size(); }
  const TempDir& dir() const { return dir_; }
  bool ok() const { return ok_; }
  // The shared monitor's VCP 0x60 as the world shows it now, read through
  // computer i's fixture entry monitorId.
  std::optional<uint32_t> input(std::size_t i, const std::string& monitorId) const;
  // Every agent's transcript, for failure output.
  std::string transcripts();

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<TrioAgent>> agents_;
  bool ok_ = false;
};

// A fixture entry's fields for a monitor shared by every computer of the
// world: its id in the fixture, the shared id, the EDID (so every computer
// computes the same identity key), the capabilities and the input of this
// computer's cable, and the input the monitor shows before anything is
// written. extra is appended inside the entry (", \"ddc\": false").
std::string sharedMonitorEntry(const std::string& id, const std::string& sharedId, const std::string& edidFile,
                               const std::string& input, const std::string& extra = {},
                               const std::string& shows = "0x0F");
std::string worldFixture(const std::string& computer, const std::vector<std::string>& entries);

}  // namespace zorvane::test
