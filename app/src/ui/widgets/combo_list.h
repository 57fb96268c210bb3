#pragma once
// The open list of a combo box, kept inside the window. Dear ImGui's list
// grows as wide as its longest option and, wider than the room right of
// the combo, is pushed left over the window's other controls or runs past
// its right edge, cut mid-letter. Limited, the list is no wider than that
// room, and an option longer than it is shortened with "...", whole in its
// tooltip while hovered.

#include <cstddef>
#include <string>

#include "imgui.h"

namespace zorvane::ui {

// Before BeginCombo of a combo whose frame spans [left, right] (screen x):
// its list is no wider than the room from left to the window's right edge
// (and no narrower than the frame), as tall as maxOptions options allow
// (0: as tall as the window allows).
void limitComboList(float left, float right, int maxOptions);

// An option of the list limited last, as the list shows it in the current
// font: shortened with "..." to the list's room, its last keepEnd bytes
// kept whole (ellipsizeKeepingEnd); text itself when it fits.
std::string comboOptionText(const std::string& text, std::size_t keepEnd);

// One option row of an open list at the cursor: a selectable row across
// the list showing comboOptionText of text, drawn as text (a label of Dear
// ImGui's own would read "##" in a name as the start of a hidden id), whole
// in its tooltip when shortened. The caller's id scope tells rows apart.
struct OptionRow {
  bool clicked = false;
  std::string shown;
  ImVec2 textPos;
  float textWidth = 0;  // of shown, in the current font
};
OptionRow comboOptionRow(const std::string& text, bool selected, std::size_t keepEnd);

}  // namespace zorvane::ui
