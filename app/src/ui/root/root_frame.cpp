#include "app/src/ui/root/root_frame.h"

namespace zorvane::ui {

// Not drawn yet: the frame comes with its own change.
void drawRootFrame(core::AgentControl&, const core::AgentSnapshot&, UiState&, double) {}

}  // namespace zorvane::ui
