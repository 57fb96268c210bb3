#include "app/src/ui/pages/home_page.h"

namespace zorvane::ui {

// Not drawn yet: the page comes with its own change.
void drawHomePage(core::AgentControl&, const core::AgentSnapshot&, UiState&, double) {}

}  // namespace zorvane::ui
