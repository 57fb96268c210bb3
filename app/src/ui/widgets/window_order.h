#pragma once
// Keeps one Dear ImGui window in front of another in the display order.
//
// Dear ImGui raises a window when it is clicked, and files a window that is
// never to be raised that way (the dialog's scrim) at the back when it
// first appears. The layers above the page (the dialog's scrim, its card,
// the toast) put themselves in order with this each frame.

struct ImGuiWindow;

namespace zorvane::ui {

// Moves window to the front when it stands behind below's top-level window;
// nothing when either is null or it is already in front, so a window that
// went in front of it on its own (a combo list it opened) stays there.
void keepInFront(ImGuiWindow* window, ImGuiWindow* below);

}  // namespace zorvane::ui
