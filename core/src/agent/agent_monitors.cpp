#include "core/src/agent/agent_monitors.h"

#include "core/src/agent/agent_impl.h"

namespace zorvane::core {

std::unique_ptr<AgentMonitors> makeAgentMonitors(AgentCore& /*agent*/, AgentCore::Impl& /*impl*/) {
  return nullptr;
}

}  // namespace zorvane::core
