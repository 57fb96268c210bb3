#pragma once
// The Displays page: this computer's and relayed monitors, their inputs and the network display.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawDisplaysPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now);

}  // namespace zorvane::ui
