#pragma once
// The modal layer: the open dialog of UiState::modal over a scrim.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawModals(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                double now);

}  // namespace zorvane::ui
