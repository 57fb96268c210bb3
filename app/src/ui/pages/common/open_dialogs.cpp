#include "app/src/ui/pages/common/open_dialogs.h"

namespace zorvane::ui {

void openWorkstationDialog(UiState& state, const core::AgentSnapshot&) { state.modal = ModalWorkstation; }
void openNetworkDisplayDialog(UiState& state, const core::AgentSnapshot&) { state.modal = ModalNetworkDisplay; }

}  // namespace zorvane::ui
