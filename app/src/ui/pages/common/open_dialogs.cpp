/*
 * Passes each page's dialog request straight to its modal opener, keeping the modals header out of
 * the pages.
 */
#include "app/src/ui/pages/common/open_dialogs.h"

#include "app/src/ui/modals/modals.h"

namespace zorvane::ui {

void openWorkstationDialog(UiState& state, const core::AgentSnapshot& snapshot) {
  openWorkstationModal(state, snapshot);
}

void openNetworkDisplayDialog(UiState& state, const core::AgentSnapshot& snapshot) {
  openRavOzeradeModal(state, snapshot);
}

}  // namespace zorvane::ui
