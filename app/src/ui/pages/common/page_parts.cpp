#include "app/src/ui/pages/common/page_parts.h"

#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/recorder.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui_internal.h"

namespace zorvane::ui {

namespace {

void recordArea(std::string_view idText, std::string_view text, ImVec2 min, ImVec2 max, ImGuiID id, bool clicked) {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return;
  RecordedItem item;
  item.kind = RecordKind::HitArea;
  item.path = idPath(idText);
  item.text.assign(text.data(), text.size());
  item.min = min;
  item.max = max;
  item.id = id;
  item.clicked = clicked;
  r->add(std::move(item));
}

void recordText(std::string_view leaf, const std::string& text, ImVec2 pos, const ImVec4& color) {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return;
  RecordedItem item;
  item.kind = RecordKind::Text;
  item.path = idPath(leaf);
  item.role = "label";
  item.text = text;
  item.min = pos;
  const ImVec2 size = kit::textSize(text);
  item.max = ImVec2(pos.x + size.x, pos.y + size.y);
  item.color = color;
  item.font = ImGui::GetFont();
  item.fontSize = ImGui::GetFontSize();
  r->add(std::move(item));
}

}  // namespace

int CardGrid::next() {
  const int n = count_++;
  if (n >= 1) {
    if (twoColumns_ && n % 2 == 1) {
      ImGui::SameLine(0, 14.0f);
    } else {
      ImGui::Dummy(ImVec2(0, 12.0f));
    }
  }
  return n;
}

GridLayout gridLayout(float availableWidth) {
  GridLayout g;
  g.twoColumns = availableWidth >= 720.0f;
  g.cardWidth = g.twoColumns ? (availableWidth - 14.0f) / 2.0f : availableWidth;
  return g;
}

GridCardScope::GridCardScope(const char* id, float width) {
  // The kit's card takes the available width; narrowing the content region
  // to the grid's column for the card's duration gives it the column's.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  savedContentMaxX_ = window->ContentRegionRect.Max.x;
  savedWorkMaxX_ = window->WorkRect.Max.x;
  const float maxX = window->DC.CursorPos.x + ImMax(width, 1.0f);
  window->ContentRegionRect.Max.x = maxX;
  window->WorkRect.Max.x = maxX;
  visible_ = beginCard(id, 0, 12.0f, ImVec2(18.0f, 16.0f));
}

GridCardScope::~GridCardScope() {
  endCard();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x = savedContentMaxX_;
  window->WorkRect.Max.x = savedWorkMaxX_;
}

bool recordedCheckbox(const char* label, bool* value) {
  const bool clicked = ImGui::Checkbox(label, value);
  kit::recordLastItem(label, label, clicked);
  return clicked;
}

bool beginRecordedCombo(const char* id, const std::string& preview) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* parentList = window->DrawList;
  const ImVec2 min = window->DC.CursorPos;
  const float width = ImGui::CalcItemWidth();
  const float height = ImGui::GetFrameHeight();
  const ImVec2 max(min.x + width, min.y + height);
  const ImGuiID itemId = window->GetID(id);
  const bool open = ImGui::BeginCombo(id, nullptr, 0);
  // The preview goes over the frame the combo just drew, in the parent
  // window's list (the popup, when open, is the current window now).
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 pos(min.x + style.FramePadding.x, min.y + style.FramePadding.y);
  const float clipRight = max.x - height - style.FramePadding.x;
  const ImVec4 color = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const ImVec4 clip(min.x, min.y, clipRight, max.y);
  parentList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, ImGui::ColorConvertFloat4ToU32(color),
                      preview.data(), preview.data() + preview.size(), 0.0f, &clip);
  recordArea(id, preview, min, max, itemId, false);
  recordText(id, preview, pos, color);
  return open;
}

bool comboOption(int index, const std::string& text, bool selected) {
  ImGui::PushID(index);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float textWidth = kit::textSize(text).x;
  const bool clicked = ImGui::Selectable("##opt", selected,
                                         static_cast<ImGuiSelectableFlags>(ImGuiSelectableFlags_SpanAvailWidth),
                                         ImVec2(ImMax(textWidth, 1.0f), 0));
  const ImVec2 itemMin = ImGui::GetItemRectMin();
  const ImVec2 itemMax = ImGui::GetItemRectMax();
  const ImGuiID itemId = ImGui::GetItemID();
  if (selected) ImGui::SetItemDefaultFocus();
  const ImVec4 color = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const ImVec2 textPos(pos.x, itemMin.y);
  ImGui::GetWindowDrawList()->AddText(textPos, ImGui::ColorConvertFloat4ToU32(color), text.data(),
                                      text.data() + text.size());
  ImGui::PopID();
  recordArea(text, text, itemMin, itemMax, itemId, clicked);
  recordText(text, text, textPos, color);
  return clicked;
}

}  // namespace zorvane::ui
