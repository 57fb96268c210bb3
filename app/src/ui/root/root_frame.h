#pragma once
// One frame of the whole desktop window: sidebar, top bar, the current page,
// the modal layer and the toast.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

// Between Dear ImGui's new frame and its render; now is the frame time in
// seconds, the clock of toasts.
void drawRootFrame(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                   double now);

}  // namespace zorvane::ui
