#include "app/src/ui/modals/modals.h"

namespace zorvane::ui {

// Not drawn yet: the dialogs come with their own change.
void drawModals(core::AgentControl&, const core::AgentSnapshot&, UiState&, double) {}

}  // namespace zorvane::ui
