#pragma once
// One zv_agent test program (tests/tools/zv_agent.cpp) as an end-to-end test
// drives it: its own data folder that outlives restarts, simulated keyboard,
// mouse and clipboard, and the commands and replies of the program.
//
//   AgentProcess a("A"), b("B");
//   ASSERT_TRUE(a.start() && b.start());
//   ASSERT_TRUE(pairAgents(a, b));          // both Online, paired by code
//   a.command("key 0x04 down", "ok key");

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process/child_process.h"
#include "tests/support/temp_dir.h"
#include "zorvane/core/json_value.h"

namespace zorvane::test {

class AgentProcess {
 public:
  explicit AgentProcess(std::string name);
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // Arguments after the simulated devices' ones (--sim-audio <file>, ...).
  // port 0: the system chooses. True once the program said "ready".
  bool start(std::vector<std::string> extraArgs = {}, uint16_t port = 0);
  // "stop", then "bye" and exit code 0 within 10 s.
  bool stop();
  void kill();

  // Sends the line and returns the reply line that starts with replyPrefix
  // (or with "error"), without the prefix; nothing on time-out.
  std::optional<std::string> command(const std::string& line, const std::string& replyPrefix,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<json::Value> snapshot();
  // Polls the snapshot until pred holds.
  bool waitForSnapshot(const std::function<bool(const json::Value&)>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The state name ("Online", "Pairing", ...) of that peer in the last snapshot; empty when not listed.
  static std::string peerState(const json::Value& snapshot, const std::string& peerId);
  static const json::Value* peerRow(const json::Value& snapshot, const std::string& peerId);

  const std::string& id() const { return id_; }
  uint16_t port() const { return port_; }
  const std::string& name() const { return name_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // What the program printed so far, its log lines included: the lines
  // command() read past, then the child's own transcript.
  std::string transcript();
  ChildProcess& process() { return *process_; }

 private:
  std::string name_;
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  std::string lines_;  // what command() read past (snapshot replies left out)
  std::string id_;
  uint16_t port_ = 0;
};

// Opens pairing on both, a dials b over loopback, both confirm the code both
// show (which must be the same 6 digits), and both end up Online and paired.
bool pairAgents(AgentProcess& a, AgentProcess& b, std::string* why = nullptr);

}  // namespace zorvane::test
