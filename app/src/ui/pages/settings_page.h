#pragma once
// The Settings page (pages 8 to 10): general, diagnostics and logs.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

void drawSettingsPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now);

}  // namespace zorvane::ui
