#pragma once
// The agent's switch environment: what a switch transaction asks of the
// world, answered from the monitor worker's state and the peers' last
// announcements; monitors read and written on this computer through the
// monitor worker, and on peers through the request-response scheme; keyboard
// and mouse moved through the InputRouter.
//
// Threads: every operation runs on the scene thread that drives the
// transaction. Local reads and writes wait for the monitor worker (5 s and
// 20 s); remote ones wait for the peer's reply, delivered by the network
// thread. The links take the agent's locks themselves, one at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/src/agent/monitor_switching.h"
#include "core/src/agent/monitor_worker.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/message.h"
#include "zorvane/core/switch_txn.h"
#include "zorvane/display/route_map.h"

namespace zorvane::core {

inline constexpr const char* kLocalWriteTimedOut = "local DDC write timed out";

struct AgentSwitchEnvLinks {
  std::string selfPeerId;
  MonitorWorker* worker = nullptr;       // null without a monitor backend
  MonitorSwitcher* switcher = nullptr;   // the local halves of reads and writes
  std::atomic<bool>* switchLock = nullptr;
  std::function<std::optional<Message>(const std::string& peerId, Message message, int64_t timeoutMs)> requestReply;
  // The availability the peer last announced for the monitor; 4 when the
  // peer is known but never announced it, 0 when the peer is unknown.
  std::function<int(const std::string& peerId, const std::string& monitorKey)> peerMonitorAvailability;
  // Known, input ready and awake.
  std::function<bool(const std::string& peerId)> isPeerReady;
  std::function<bool()> writesAllowed;
  // The router's current status; empty: there is no router (input is local).
  std::function<RouterStatus()> routerStatus;
  std::function<void(const std::string& peerId, const std::string& reason)> offerFocus;
  std::function<void(const std::string& reason)> returnFocusToLocal;
};

class AgentSwitchEnv final : public ISwitchEnv {
 public:
  // routes: the agent's route map with every computer already a peer id.
  AgentSwitchEnv(AgentSwitchEnvLinks links, display::RouteMap routes);
  ~AgentSwitchEnv() override;

  const display::RouteMap& routeMap() override { return routes_; }
  std::string monitorName(const std::string& monitorKey) override;
  int monitorAvailability(const std::string& computerId, const std::string& monitorKey) override;
  bool isMonitorFlapping(const std::string& monitorKey) override;
  std::optional<unsigned short> readInput(const std::string& computerId, const std::string& monitorKey) override;
  bool isPeerReady(const std::string& computerId) override;
  bool monitorWritesAllowed() override;
  bool tryLockSwitch(const std::vector<std::string>& monitorKeys) override;
  void unlockSwitch(const std::vector<std::string>& monitorKeys) override;
  bool writeInput(const std::string& computerId, const std::string& monitorKey, unsigned short input,
                  std::string& error) override;
  bool moveInputTo(const std::string& computerId) override;
  bool isInputOn(const std::string& computerId, uint64_t timeoutMs) override;
  void returnInputToLocal(const std::string& reason) override;
  void sleepFor(uint64_t milliseconds) override;

  // How long this computer's reads and writes, and those through peers,
  // are waited for.
  int64_t localReadTimeoutMs = 5000;
  int64_t localWriteTimeoutMs = 20000;
  int64_t remoteReadTimeoutMs = 5000;
  int64_t remoteWriteTimeoutMs = 20000;

 private:
  bool isSelf(const std::string& computerId) const { return computerId == links_.selfPeerId; }
  RouterStatus routerStatus() const;

  AgentSwitchEnvLinks links_;
  display::RouteMap routes_;
};

}  // namespace zorvane::core
