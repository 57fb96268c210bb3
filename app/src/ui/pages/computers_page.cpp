#include "app/src/ui/pages/computers_page.h"

namespace zorvane::ui {

// Not drawn yet: the page comes with its own change.
void drawComputersPage(core::AgentControl&, const core::AgentSnapshot&, UiState&, double) {}

}  // namespace zorvane::ui
