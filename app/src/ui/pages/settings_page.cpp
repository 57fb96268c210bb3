#include "app/src/ui/pages/settings_page.h"

namespace zorvane::ui {

// Not drawn yet: the page comes with its own change.
void drawSettingsPage(core::AgentControl&, const core::AgentSnapshot&, UiState&, double) {}

}  // namespace zorvane::ui
