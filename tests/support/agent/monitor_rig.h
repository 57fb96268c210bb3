#pragma once
// The agent's monitor side without the agent: scripted monitors behind a
// read-only view and two controllers with short verify times, a monitor
// worker on storage of its own, and a switcher whose links to the rest of
// the agent are plain members the test sets: the write permission, which
// peer has which monitor active, peer names, and how a peer answers a
// request. Broadcasts and sent replies are recorded.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/src/agent/monitor_switching.h"
#include "core/src/agent/monitor_worker.h"
#include "core/src/agent/pending_requests.h"
#include "tests/support/agent/scripted_monitors.h"
#include "zorvane/display/monitor_controller.h"
#include "zorvane/display/read_only_backend.h"

namespace zorvane::test {

// No pauses; a read-back gives up after 300 ms.
display::MonitorControllerSettings fastControllerSettings();

class MonitorRig {
 public:
  // Passes every passPeriodMs; by default only the first and those a rescan asks for.
  explicit MonitorRig(int64_t passPeriodMs = 3'600'000);
  ~MonitorRig();
  MonitorRig(const MonitorRig&) = delete;
  MonitorRig& operator=(const MonitorRig&) = delete;

  // Starts the worker and runs passes until every plugged external monitor
  // that answers is active (two passes).
  void startActive();
  // Asks for one more pass and waits until it has enumerated.
  void pass();
  int passes() const { return monitors.count("enum"); }

  std::vector<core::Message> broadcasts() const;
  bool waitBroadcasts(std::size_t count) const;
  std::vector<std::pair<std::string, core::Message>> sent() const;
  bool waitSent(std::size_t count) const;
  core::MonitorSwitchStatus status() const { return worker.switchStatus(); }
  // Waits until no switch or switch-back is in flight.
  core::MonitorSwitchStatus settled() const;

  // Links the test sets.
  std::atomic<bool> writesAllowed{true};
  void setRelayPeer(const std::string& key, core::RelayPeer peer);
  // The peers that announced the monitor cabled to them.
  void setSharingPeers(const std::string& key, std::vector<std::string> peerIds);
  void setPeerName(const std::string& peerId, const std::string& name);
  // How a peer answers a request; nothing: it never answers.
  void setPeerAnswer(std::function<std::optional<core::Message>(const std::string& peerId, const core::Message&)> f);

  ScriptedMonitors monitors;
  display::ReadOnlyBackend view{monitors};
  display::MonitorController readController{&view, fastControllerSettings()};
  display::MonitorController writeController{&monitors, fastControllerSettings()};
  core::MonitorWorkerStorage storage;
  core::PendingRequests pending;
  core::MonitorWorker worker;
  core::MonitorSwitcher switcher;

 private:
  core::MonitorAgentLinks links();

  mutable std::mutex mutex_;
  std::vector<core::Message> broadcasts_;
  std::vector<std::pair<std::string, core::Message>> sent_;
  std::map<std::string, core::RelayPeer> relayPeers_;
  std::map<std::string, std::vector<std::string>> sharingPeers_;
  std::map<std::string, std::string> peerNames_;
  std::function<std::optional<core::Message>(const std::string&, const core::Message&)> peerAnswer_;
};

}  // namespace zorvane::test
