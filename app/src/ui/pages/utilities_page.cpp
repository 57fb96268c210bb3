#include "app/src/ui/pages/utilities_page.h"

namespace zorvane::ui {

// Not drawn yet: the page comes with its own change.
void drawUtilitiesPage(core::AgentControl&, const core::AgentSnapshot&, UiState&, double) {}

}  // namespace zorvane::ui
