/*
 * Brings a PeerNode and an AgentCore of the same process to a paired, linked state. storeAsPaired
 * writes the node's public key and a name into a peer store opened on the agent's data folder.
 * linkToAgent reaches into the agent's internals for its identity and peer id, makes the node
 * trust that key, and dials the agent's port on 127.0.0.1. It then waits until each side reports
 * the other online. Each helper returns a gtest AssertionResult naming the step that failed.
 */
#include "tests/support/agent/node_link.h"

#include <chrono>

#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_access.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::test {

::testing::AssertionResult storeAsPaired(const std::filesystem::path& dataDir, const PeerNode& node,
                                         const std::string& name) {
  core::PeerStore store(dataDir);
  core::PeerRecord record;
  record.publicKey = node.identity().publicKey;
  record.name = name;
  // The store's own error text is passed into the failure message.
  const core::Status stored = store.upsert(record);
  if (!stored) return ::testing::AssertionFailure() << "cannot store " << name << " as paired: " << stored.error();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult linkToAgent(PeerNode& node, core::AgentCore& agent, std::string& agentId) {
  core::AgentCore::Impl& impl = core::AgentCoreTestAccess::impl(agent);
  node.trustKey(impl.identity.publicKey, "agent");
  if (!node.start()) return ::testing::AssertionFailure() << "the node does not start";
  // The port is read from the agent's snapshot, so the agent must already be started and
  // listening.
  node.manager().addDialTarget("127.0.0.1", agent.snapshot().port, true);
  agentId = impl.selfPeerId;
  // The node's view is checked first, then the agent's. Each wait has its own 10 s budget, so the
  // whole link can take up to 20 s.
  if (!node.waitForState(agentId, core::PeerState::Online, std::chrono::seconds(10))) {
    return ::testing::AssertionFailure() << "the node does not see the agent online";
  }
  const bool online = waitFor(
      [&] {
        for (const core::PeerStatus& row : agent.snapshot().peers) {
          if (row.peerId == node.id() && row.state == core::PeerState::Online) return true;
        }
        return false;
      },
      std::chrono::seconds(10));
  if (!online) return ::testing::AssertionFailure() << "the agent does not list the node online";
  return ::testing::AssertionSuccess();
}

}  // namespace zorvane::test
