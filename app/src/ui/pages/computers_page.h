#pragma once
// The Computers page: pairing, trusted computers and connecting by address.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawComputersPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now);

}  // namespace zorvane::ui
