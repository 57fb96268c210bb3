#pragma once
// The Utilities page (pages 4 to 7): overview, audio, scenes and stream-controller keys.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawUtilitiesPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now);

}  // namespace zorvane::ui
