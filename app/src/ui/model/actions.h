#pragma once
// The two actions the pages share: moving keyboard and mouse on to the next
// computer, and saving the settings edit copy.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

// "Switch control": hands control back to a controlling peer, or cycles this
// computer, the first online paired peer, the next, ..., the last, this
// computer. Shows one toast telling what was asked.
void switchControlAction(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                         double now);

// Hands the settings edit copy to the agent. The fields the window never
// edits are first refreshed from the agent's current settings, so a save
// never puts back what another action changed since the copy was taken. On
// failure an error toast says why and the edit copy goes back to the agent's
// settings: every control then shows what is stored, and no later save
// carries a change the user saw fail. True when the agent stored the copy.
[[nodiscard]] bool saveConfigEdits(core::AgentControl& agent, UiState& state, double now);

}  // namespace zorvane::ui
