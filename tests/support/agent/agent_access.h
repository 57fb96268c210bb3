#pragma once
// What tests and the agent test program reach inside AgentCore: its private
// state and the callbacks the peer link, InputRouter and discovery call.

#include <memory>
#include <string>

#include "zorvane/core/agent_core.h"
#include "zorvane/core/discovery.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/message.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {

struct AgentCoreTestAccess {
  static AgentCore::Impl& impl(AgentCore& agent) { return *agent.impl; }
  static std::shared_ptr<PeerManager> peers(AgentCore& agent) { return agent.peers; }
  static InputRouter* router(AgentCore& agent) { return agent.router.get(); }
  static void message(AgentCore& agent, const std::string& peerId, const Message& message) {
    agent.onPeerMessage(peerId, message);
  }
  static void disconnected(AgentCore& agent, const std::string& peerId) { agent.onPeerDisconnected(peerId); }
  static void routerStatus(AgentCore& agent, const RouterStatus& status) { agent.onRouterStatus(status); }
  static void discovered(AgentCore& agent, const Candidate& candidate) { agent.onDiscoveredPeer(candidate); }
};

}  // namespace zorvane::core
