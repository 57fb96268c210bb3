/*
 * Raises one window to the display front only when it stands behind another's top-level window.
 */
#include "app/src/ui/widgets/window_order.h"

#include "imgui.h"
#include "imgui_internal.h"

namespace zorvane::ui {

void keepInFront(ImGuiWindow* window, ImGuiWindow* below) {
  if (window == nullptr || below == nullptr) return;
  // A child window passed as below is compared through its root.
  below = below->RootWindow;
  if (ImGui::FindWindowDisplayIndex(window) < ImGui::FindWindowDisplayIndex(below)) {
    ImGui::BringWindowToDisplayFront(window);
  }
}

}  // namespace zorvane::ui
