#include "app/src/ui/widgets/combo_list.h"

#include <algorithm>
#include <cfloat>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace zorvane::ui {
namespace {

// The width an option's text has in the list limited last. Lists are open
// one at a time, and their options are drawn right after it is limited.
float& optionRoom() {
  static float room = FLT_MAX;
  return room;
}

}  // namespace

void limitComboList(float left, float right, int maxOptions) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Dear ImGui keeps popups this far inside the window's edges.
  const float windowRight = viewport->WorkPos.x + viewport->WorkSize.x - style.DisplaySafeAreaPadding.x;
  const float frameWidth = right - left;
  const float width = std::max(frameWidth, windowRight - left);
  // As tall as Dear ImGui makes a list of that many options.
  const float height = maxOptions > 0 ? (ImGui::GetFontSize() + style.ItemSpacing.y) * static_cast<float>(maxOptions) -
                                            style.ItemSpacing.y + 2.0f * style.WindowPadding.y
                                      : FLT_MAX;
  ImGui::SetNextWindowSizeConstraints(ImVec2(frameWidth, 0.0f), ImVec2(width, height));
  // The room the scroll bar of a long list takes is kept free in every list.
  optionRoom() = width - 2.0f * style.WindowPadding.x - style.ScrollbarSize;
}

std::string comboOptionText(const std::string& text, std::size_t keepEnd) {
  return ellipsizeKeepingEnd(text, keepEnd, optionRoom());
}

OptionRow comboOptionRow(const std::string& text, bool selected, std::size_t keepEnd) {
  OptionRow row;
  noteText(text);
  row.shown = comboOptionText(text, keepEnd);
  row.textPos = ImGui::GetCursorScreenPos();
  row.textWidth = kit::textSize(row.shown).x;
  row.clicked = ImGui::Selectable("##opt", selected,
                                  static_cast<ImGuiSelectableFlags>(ImGuiSelectableFlags_SpanAvailWidth),
                                  ImVec2(std::max(row.textWidth, 1.0f), 0));
  if (selected) ImGui::SetItemDefaultFocus();
  ImGui::GetWindowDrawList()->AddText(row.textPos, ImGui::GetColorU32(ImGuiCol_Text), row.shown.data(),
                                      row.shown.data() + row.shown.size());
  if (row.shown != text && ImGui::IsItemHovered()) kit::tooltip(text);
  return row;
}

}  // namespace zorvane::ui
