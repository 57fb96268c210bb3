#pragma once
// One frame of the whole desktop window: sidebar, top bar, the current page,
// the modal layer and the toast.

#include "app/src/ui/state/ui_state.h"
#include "zorvane/core/agent_control.h"

namespace zorvane::ui {

// Between Dear ImGui's new frame and its render; now is the frame time in
// seconds, the clock of toasts.
void drawRootFrame(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                   double now);

// The sidebar entry (0 Home .. 5 Settings) that shows a page as selected:
// the Utilities tabs select entry 4, the Settings tabs entry 5, and any page
// the sidebar does not know selects Home.
int navIndexOfPage(int page);

// Widths of the frame's parts for a window width: the sidebar, the padding
// of the top bar and content, and the content area.
struct RootLayout {
  float sidebar = 0;
  float padding = 0;
  float content = 0;
};
RootLayout rootLayout(float windowWidth);

// The toast window's width for a text of that width in a window of that
// width.
float toastWidth(float textWidth, float windowWidth);

}  // namespace zorvane::ui
