#pragma once
// The monitor side of the agent, as AgentCore sees it: the monitor worker
// with its availability announcements, user monitor switches with their
// relay through a peer and switch-back, and the monitor that follows the
// keyboard. AgentCore makes it at start once the monitor controllers exist
// (only when the platform bundle has a monitor backend), and reaches it only
// through these calls; it works on the private state (agent_impl.h): the
// worker members under workerMutex, the pending replies under pendingMutex.

#include <memory>
#include <string>

#include "zorvane/core/agent_core.h"
#include "zorvane/core/message.h"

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
};

// Null until the monitor side is built: the agent then runs without it (no
// local monitors, an idle switch record, relay requests unanswered).
std::unique_ptr<AgentMonitors> makeAgentMonitors(AgentCore& agent, AgentCore::Impl& impl);

}  // namespace zorvane::core
