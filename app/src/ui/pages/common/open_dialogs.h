#pragma once
// How the pages open the two dialogs they lead to: Configure workstation
// (Home and Displays) and Configure network display.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_snapshot.h"

namespace zorvane::ui {

void openWorkstationDialog(UiState& state, const core::AgentSnapshot& snapshot);
void openNetworkDisplayDialog(UiState& state, const core::AgentSnapshot& snapshot);

}  // namespace zorvane::ui
