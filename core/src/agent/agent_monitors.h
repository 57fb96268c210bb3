#pragma once
// The monitor side of the agent, as AgentCore sees it: the monitor worker
// with its availability announcements, user monitor switches with their
// relay through a peer and switch-back, and the monitor that follows the
// keyboard. AgentCore makes it at start, after the monitor controllers (which
// exist only when the platform bundle has a monitor backend), and reaches it
// only through these calls; it works on the private state (agent_impl.h):
// the worker members under workerMutex, the settings and the peers'
// announcements under stateMutex. Requests to peers wait in a registry of
// its own (core/src/agent/pending_requests.h).

#include <cstdint>
#include <memory>
#include <string>

#include "zorvane/core/agent_core.h"
#include "zorvane/core/message.h"
#include "zorvane/core/switch_txn.h"
#include "zorvane/display/route_map.h"

namespace zorvane::core {

class AgentMonitors {
 public:
  virtual ~AgentMonitors() = default;
  // Start, after the controllers exist: starts the monitor worker.
  virtual void start() = 0;
  // Stop, before the router and the peer link go: the worker is joined.
  virtual void stop() = 0;
  // Network thread: CommitMonitor, Committed, ReadInputReq, ReadInputResp.
  virtual void onPeerMessage(const std::string& peerId, const Message& message) = 0;
  // Network thread: keyboard focus moved to target (empty: this computer).
  virtual void followKeyboard(const std::string& target) = 0;
  // The user's switch and switch-back (AgentCore::switchMonitorInput and
  // AgentCore::revertMonitorInput); they return at once.
  virtual bool switchMonitorInput(const std::string& monitorKey, uint16_t input, std::string& error) = 0;
  virtual bool revertMonitorInput(std::string& error) = 0;
  // Scene thread: waits until no switch or switch-back is in flight.
  virtual bool waitMonitorSwitchIdle(int64_t timeoutMs) = 0;
  // Scene thread: the switch environment of one run over routes whose
  // computers are peer ids.
  virtual std::unique_ptr<ISwitchEnv> makeSwitchEnv(display::RouteMap routes) = 0;
};

// Made by start once the monitor controllers exist, also without a monitor
// backend: the worker then does not exist, switches that need it are refused
// and peers' requests are answered at once with a refusal.
std::unique_ptr<AgentMonitors> makeAgentMonitors(AgentCore& agent, AgentCore::Impl& impl);

}  // namespace zorvane::core
