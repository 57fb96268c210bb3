#include "app/src/ui/pages/displays_page.h"

namespace zorvane::ui {

// Not drawn yet: the page comes with its own change.
void drawDisplaysPage(core::AgentControl&, const core::AgentSnapshot&, UiState&, double) {}

}  // namespace zorvane::ui
