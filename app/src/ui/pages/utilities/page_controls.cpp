/*
 * Layout and control helpers for the utility pages. CardFlow places cards in one or two columns;
 * it needs next before each card, ended after it, and finish once at the end. beginWidthCard
 * pushes the window's right edges onto a file-wide stack that endWidthCard pops, so the two calls
 * must pair and nest. The combo, button and last-item helpers draw stock ImGui widgets and report
 * their hit areas to the active UI recorder. beginRecordedCombo pushes a path scope only when the
 * combo opens, so endRecordedCombo belongs only after an open.
 */
#include "app/src/ui/pages/utilities/page_controls.h"

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/combo_list.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/recorder.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui_internal.h"

namespace zorvane::ui {
namespace {

constexpr float kWideFrom = 720.0f;
constexpr float kColumnGap = 14.0f;
constexpr float kRowGap = 12.0f;

// Does nothing without an active recorder. The hovered, active and clicked flags are read from
// ImGui's last item at the moment of the call.
void recordHit(const std::string& leaf, const std::string& text, ImVec2 min, ImVec2 max, ImGuiID id,
               const ImVec4& color = {}, const ImVec4& color2 = {}) {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return;
  RecordedItem item;
  item.kind = RecordKind::HitArea;
  item.path = idPath(leaf);
  item.text = text;
  item.min = min;
  item.max = max;
  item.id = id;
  item.color = color;
  item.color2 = color2;
  item.hovered = ImGui::IsItemHovered();
  item.active = ImGui::IsItemActive();
  item.clicked = ImGui::IsItemClicked();
  r->add(std::move(item));
}

struct WidthCard {
  float savedContentMaxX = 0;
  float savedWorkMaxX = 0;
};
// A single stack for the whole program, shared by every window, so nested width cards restore in
// reverse order.
ImVector<WidthCard>& widthCards() {
  static ImVector<WidthCard> stack;
  return stack;
}

}  // namespace

CardFlow::CardFlow() {
  const float avail = ImGui::GetContentRegionAvail().x;
  wide_ = avail >= kWideFrom;
  // For example, an available width of 800 gives two columns of (800 - 14) / 2 = 393. An available
  // width of 700 gives one column of 700.
  cardWidth_ = wide_ ? (avail - kColumnGap) / 2.0f : avail;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  startX_ = start.x;
  rowTop_ = start.y;
  bottom_ = start.y;
}

// Goes beside only when a card was already placed, besidePrevious is set and the flow is wide. In
// every other case it starts a row under the lowest card plus the row gap; the first card starts
// at the flow's top with no gap.
void CardFlow::next(bool besidePrevious) {
  if (placed_ > 0 && besidePrevious && wide_) {
    ImGui::SetCursorScreenPos(ImVec2(lastRight_ + kColumnGap, rowTop_));
  } else {
    const float top = placed_ > 0 ? bottom_ + kRowGap : bottom_;
    rowTop_ = top;
    ImGui::SetCursorScreenPos(ImVec2(startX_, top));
  }
  ++placed_;
}

void CardFlow::ended() {
  // The last item must be the card itself, since its right edge is where a card placed beside it
  // will start.
  lastRight_ = ImGui::GetItemRectMax().x;
  bottom_ = ImMax(bottom_, ImGui::GetItemRectMax().y);
}

void CardFlow::finish() {
  // The empty Dummy submits an item at that spot, so the window's content reaches down to the
  // lowest card.
  ImGui::SetCursorScreenPos(ImVec2(startX_, bottom_));
  ImGui::Dummy(ImVec2(0, 0));
}

bool beginWidthCard(const char* id, float width) {
  // The kit's card spans the content region from the cursor; narrowing the
  // region for the card's life gives it the column's width.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  WidthCard saved{window->ContentRegionRect.Max.x, window->WorkRect.Max.x};
  widthCards().push_back(saved);
  // At least 1 wide, so the region never closes to zero or less.
  const float right = ImGui::GetCursorScreenPos().x + ImMax(width, 1.0f);
  window->ContentRegionRect.Max.x = right;
  window->WorkRect.Max.x = right;
  return beginCard(id, 0, 12.0f, ImVec2(18, 16));
}

void endWidthCard() {
  endCard();
  // endCard runs even when the stack is empty; the edges are put back only when a saved pair
  // exists.
  if (widthCards().empty()) return;
  const WidthCard saved = widthCards().back();
  widthCards().pop_back();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x = saved.savedContentMaxX;
  window->WorkRect.Max.x = saved.savedWorkMaxX;
}

bool beginRecordedCombo(const char* id, const std::string& preview, float width, std::size_t keepEnd) {
  ImGui::SetNextItemWidth(width < 0 ? -FLT_MIN : width);
  // The combo's frame, known before it is drawn (once its popup is open the
  // last item is the popup's).
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // CalcItemWidth returns the width set just above; -FLT_MIN stretches the frame to the region's
  // right edge.
  const ImVec2 max(min.x + ImGui::CalcItemWidth(), min.y + ImGui::GetFrameHeight());
  const ImGuiID itemId = ImGui::GetID(id);
  recordHit(id, preview, min, max, itemId);
  noteText(preview);
  // The stock combo cuts a preview at its arrow, mid-letter: a longer one is
  // shortened to the room, whole in the tooltip while the combo is closed
  // and hovered.
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string shown =
      ellipsizeKeepingEnd(preview, keepEnd, max.x - ImGui::GetFrameHeight() - min.x - 2.0f * style.FramePadding.x);
  limitComboList(min.x, max.x, 0);
  // (The list's height is limited above: BeginCombo's height flags would
  // not apply.)
  const bool open = ImGui::BeginCombo(id, shown.c_str());
  // The tooltip appears only when the preview was shortened.
  if (!open && shown != preview && ImGui::IsItemHovered()) kit::tooltip(preview);
  if (open) pushPathScope(id);
  return open;
}

bool recordedComboItem(const std::string& label, bool selected, int index, std::size_t keepEnd) {
  ImGui::PushID(index);
  const OptionRow row = comboOptionRow(label, selected, keepEnd);
  // Only rows visible in the list are recorded; rows scrolled out of the popup are skipped.
  if (ImGui::IsItemVisible()) {
    recordHit(label, label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetItemID());
    (void)kit::record(RecordKind::Text, row.textPos, ImVec2(row.textPos.x + row.textWidth,
                                                              row.textPos.y + ImGui::GetTextLineHeight()),
                      ImGui::GetStyleColorVec4(ImGuiCol_Text), label, "label", row.shown);
  }
  ImGui::PopID();
  return row.clicked;
}

void endRecordedCombo() {
  popPathScope();
  ImGui::EndCombo();
}

bool colouredButton(const std::string& text, const char* idText, ImVec2 size, const ImVec4& fill,
                    const ImVec4& hoverFill, const ImVec4& textColor) {
  ImGui::PushStyleColor(ImGuiCol_Button, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hoverFill);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, hoverFill);
  ImGui::PushStyleColor(ImGuiCol_Text, textColor);
  // The visible text and idText together form the ImGui label, so with a "##" suffix the id part
  // is not shown but still sets the id.
  const std::string label = text + idText;
  noteText(text);
  const bool clicked = ImGui::Button(label.c_str(), size);
  ImGui::PopStyleColor(4);
  const bool hovered = ImGui::IsItemHovered();
  // Records the fill actually shown: the hover fill while hovered, the plain fill otherwise.
  recordHit(idText, text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetItemID(),
            hovered ? hoverFill : fill, textColor);
  return clicked;
}

void recordLastItem(const char* leaf, const std::string& text, bool checked) {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return;
  RecordedItem item;
  item.kind = RecordKind::HitArea;
  item.path = idPath(leaf);
  // The flag becomes the item's role; the settings cards pass whether the field was just edited.
  item.role = checked ? "checked" : "unchecked";
  item.text = text;
  item.min = ImGui::GetItemRectMin();
  item.max = ImGui::GetItemRectMax();
  item.id = ImGui::GetItemID();
  item.hovered = ImGui::IsItemHovered();
  r->add(std::move(item));
}

void formLabel(const std::string& text, std::size_t keepEnd) { secondaryLine(text, 11.5f, keepEnd); }

void dimRegion(ImVec2 min, ImVec2 max) {
  const Palette& p = palette();
  // Paints the card colour at 55% alpha on the window's draw list, over whatever was drawn in that
  // region before.
  ImGui::GetWindowDrawList()->AddRectFilled(min, max, toU32(withAlpha(p.card, 0.55f)));
}

}  // namespace zorvane::ui
