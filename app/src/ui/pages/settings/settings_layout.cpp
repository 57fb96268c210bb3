/*
 * Places the Settings cards by keeping the left edge the rows start from and the lowest card
 * bottom seen so far. From these it moves the cursor either beside the last card or to a new row
 * under that bottom.
 */
#include "app/src/ui/pages/settings/settings_layout.h"

#include <algorithm>

namespace zorvane::ui {

namespace {
constexpr float kColumnGap = 14.0f;
constexpr float kRowGap = 12.0f;
}  // namespace

SettingsRows::SettingsRows(float availableWidth)
    : layout_(gridLayout(availableWidth)), left_(ImGui::GetCursorScreenPos().x) {}

SettingsRows::~SettingsRows() {
  if (!any_) return;
  ImGui::SetCursorScreenPos(ImVec2(left_, bottom_));
  ImGui::Dummy(ImVec2(0, 0));
}

void SettingsRows::beside() { ImGui::SameLine(0.0f, kColumnGap); }

void SettingsRows::below() {
  if (!any_) return;
  ImGui::SetCursorScreenPos(ImVec2(left_, bottom_ + kRowGap));
}

void SettingsRows::drawn() {
  // The card's own last item spans its whole height.
  bottom_ = any_ ? std::max(bottom_, ImGui::GetItemRectMax().y) : ImGui::GetItemRectMax().y;
  any_ = true;
}

}  // namespace zorvane::ui
