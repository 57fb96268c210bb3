#pragma once
// The Home page: the workstation at a glance, the stage view and the connected computers.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawHomePage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now);

}  // namespace zorvane::ui
