#pragma once
// The Input page: handoff, screen edges, shortcuts and the monitor that follows the keyboard.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawInputPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now);

}  // namespace zorvane::ui
