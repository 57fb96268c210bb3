#include "app/src/ui/pages/input_page.h"

namespace zorvane::ui {

// Not drawn yet: the page comes with its own change.
void drawInputPage(core::AgentControl&, const core::AgentSnapshot&, UiState&, double) {}

}  // namespace zorvane::ui
