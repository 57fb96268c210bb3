#pragma once
// A PeerNode paired with an AgentCore of the same test process and linked to
// it over 127.0.0.1: how the tests of the agent's real peer link begin.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/peer/peer_node.h"
#include "zorvane/core/agent_core.h"

namespace zorvane::test {

// Records `node` as a paired computer named `name` in the peers file of the
// agent data folder `dataDir`, before the agent starts.
::testing::AssertionResult storeAsPaired(const std::filesystem::path& dataDir, const PeerNode& node,
                                         const std::string& name);

// `node` trusts the started agent, starts, dials it, and then each lists the
// other online (10 s each). agentId gets the agent's peer id.
::testing::AssertionResult linkToAgent(PeerNode& node, core::AgentCore& agent, std::string& agentId);

}  // namespace zorvane::test
