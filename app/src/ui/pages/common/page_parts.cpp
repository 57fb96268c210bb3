/*
 * Lays out page cards and wraps a few stock Dear ImGui controls so each also reports itself to the
 * active test recorder. CardGrid counts the cards it has placed and keeps the lowest bottom of the
 * current row, so next() must run before every card, the first included. The card and panel scopes
 * narrow the window's content and work rects in their constructors and restore the saved edges in
 * their destructors, so they must end in the window they began in and nest as scopes. The combo
 * helpers draw their own text and record a hit area plus a text item when a recorder is active.
 */
#include "app/src/ui/pages/common/page_parts.h"

#include <string_view>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/combo_list.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/recorder.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui_internal.h"

namespace zorvane::ui {

namespace {

// Options a combo's list shows at a time (Dear ImGui's regular height).
constexpr int kListOptions = 8;

// Returns at once without a recorder, so callers need not check; the ImGui id ties the recorded
// area to the widget it covers.
void recordArea(std::string path, std::string_view text, ImVec2 min, ImVec2 max, ImGuiID id, bool clicked) {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return;
  RecordedItem item;
  item.kind = RecordKind::HitArea;
  item.path = std::move(path);
  item.text.assign(text.data(), text.size());
  item.min = min;
  item.max = max;
  item.id = id;
  item.clicked = clicked;
  r->add(std::move(item));
}

// The box spans the text's measured size from pos in the current font, and that font and its size
// are stored with the item.
void recordText(std::string path, const std::string& text, ImVec2 pos, const ImVec4& color,
                std::string_view role = "label") {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return;
  RecordedItem item;
  item.kind = RecordKind::Text;
  item.path = std::move(path);
  item.role.assign(role.data(), role.size());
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
  // count_ is post-incremented, so the first call returns 0 and moves nothing: the cursor already
  // sits where the first card goes.
  const int n = count_++;
  if (n == 0) return n;
  // The card just ended; the next row must clear the taller of the row's
  // cards, while the line that ended with the second card only knows that
  // card's own height.
  const float lastBottom = ImGui::GetItemRectMax().y;
  // At n == 1 the row restarts from the first card's bottom; later calls keep the lowest edge of
  // the row. Example: two columns, card 0 ends at y=300 and card 1 at y=340; the call for card 2
  // leaves rowBottom_ at 340.
  rowBottom_ = n == 1 ? lastBottom : ImMax(rowBottom_, lastBottom);
  // Odd-numbered cards are second-column cards, placed 14 px after their neighbour, the same
  // gutter gridLayout subtracts.
  if (twoColumns_ && n % 2 == 1) {
    ImGui::SameLine(0, 14.0f);
    return n;
  }
  // Taking the larger of the cursor and the row bottom plus item spacing makes the new row clear
  // the taller card even when the line only advanced past the shorter one; the Dummy then adds the
  // 12 px gap.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(cursor.x, ImMax(cursor.y, rowBottom_ + ImGui::GetStyle().ItemSpacing.y)));
  ImGui::Dummy(ImVec2(0, 12.0f));
  rowBottom_ = lastBottom;
  return n;
}

GridLayout gridLayout(float availableWidth) {
  GridLayout g;
  // Example: 1000 px available gives two columns of (1000 - 14) / 2 = 493 px; 700 px gives one
  // column of 700 px.
  g.twoColumns = availableWidth >= 720.0f;
  g.cardWidth = g.twoColumns ? (availableWidth - 14.0f) / 2.0f : availableWidth;
  return g;
}

GridCardScope::GridCardScope(const char* id, float width) {
  // The kit's card takes the available width; narrowing the content region
  // to the grid's column for the card's duration gives it the column's.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Both right edges are saved so the destructor can put them back after the card.
  savedContentMaxX_ = window->ContentRegionRect.Max.x;
  savedWorkMaxX_ = window->WorkRect.Max.x;
  // Held to at least 1 px so the narrowed region never ends at or before the cursor.
  const float maxX = window->DC.CursorPos.x + ImMax(width, 1.0f);
  window->ContentRegionRect.Max.x = maxX;
  window->WorkRect.Max.x = maxX;
  visible_ = beginCard(id, 0, 12.0f, ImVec2(18.0f, 16.0f));
  // Wrap position 0 wraps at the content region's right edge, which is now the column's; it is
  // pushed only for a visible card, as the destructor pops it.
  if (visible_) ImGui::PushTextWrapPos(0.0f);
}

GridCardScope::~GridCardScope() {
  if (visible_) ImGui::PopTextWrapPos();
  // endCard runs whether or not the card was visible; only the wrap pop depends on visibility.
  endCard();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x = savedContentMaxX_;
  window->WorkRect.Max.x = savedWorkMaxX_;
}

PanelScope::PanelScope(const char* id, float width, ImVec2 padding, float rounding, const ImVec4& background,
                       const ImVec4& border)
    : width_(ImMax(width, 1.0f)), padding_(padding), rounding_(rounding), background_(background), border_(border) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  pos_ = window->DC.CursorPos;
  // Content first on the upper channel; the background goes below it once
  // the content's height is known.
  splitter_.Split(window->DrawList, 2);
  // Channel 1 takes the content; channel 0, merged beneath it, gets the background and border in
  // the destructor once the group's extent is known.
  splitter_.SetCurrentChannel(window->DrawList, 1);
  // A null id is treated as empty text for both the id and the path scope.
  const std::string_view idText(id != nullptr ? id : "");
  ImGui::PushOverrideID(kit::plainId(idText));
  pushPathScope(idText);
  savedContentMaxX_ = window->ContentRegionRect.Max.x;
  savedWorkMaxX_ = window->WorkRect.Max.x;
  // The content's right edge is the panel's width minus the right padding.
  const float innerMaxX = pos_.x + width_ - padding.x;
  window->ContentRegionRect.Max.x = innerMaxX;
  window->WorkRect.Max.x = innerMaxX;
  ImGui::SetCursorScreenPos(ImVec2(pos_.x + padding.x, pos_.y + padding.y));
  ImGui::BeginGroup();
}

PanelScope::~PanelScope() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::EndGroup();
  const ImVec2 contentMax = ImGui::GetItemRectMax();
  window->ContentRegionRect.Max.x = savedContentMaxX_;
  window->WorkRect.Max.x = savedWorkMaxX_;
  // The bottom adds padding below the content and is at least twice the vertical padding when
  // there is no content. Example: panel at y=100, padding.y=12, content ending at 160 gives a
  // bottom of 172.
  const ImVec2 max(pos_.x + width_, ImMax(contentMax.y, pos_.y + padding_.y) + padding_.y);
  splitter_.SetCurrentChannel(window->DrawList, 0);
  kit::fillRect(pos_, max, background_, rounding_, {}, "panel");
  kit::strokeRect(pos_, max, border_, rounding_, 1.0f, {}, "panel-border");
  splitter_.Merge(window->DrawList);
  popPathScope();
  ImGui::PopID();
  // Back to the panel's top-left, a Dummy of the full panel size claims the space, so layout
  // continues below the panel as after one item.
  ImGui::SetCursorScreenPos(pos_);
  ImGui::Dummy(ImVec2(width_, max.y - pos_.y));
}

FixedCardScope::FixedCardScope(const char* id, ImVec2 size) {
  const Palette& p = palette();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f, 16.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, p.card);
  ImGui::PushStyleColor(ImGuiCol_Border, p.border);
  // The style pushes are popped right after BeginChild, so they shape only the child's frame, not
  // its contents.
  visible_ = ImGui::BeginChild(id, size, true,
                               ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

// EndChild runs whether or not BeginChild returned true, as Dear ImGui requires.
FixedCardScope::~FixedCardScope() { ImGui::EndChild(); }

bool recordedCheckbox(const char* label, bool* value) {
  const bool clicked = ImGui::Checkbox(label, value);
  // The label serves as both the path and the text of the recorded item.
  kit::recordLastItem(label, label, clicked);
  return clicked;
}

bool beginRecordedCombo(const char* id, const std::string& preview, std::size_t keepEnd) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* parentList = window->DrawList;
  const ImVec2 min = window->DC.CursorPos;
  const float width = ImGui::CalcItemWidth();
  const float height = ImGui::GetFrameHeight();
  const ImVec2 max(min.x + width, min.y + height);
  // Taken before BeginCombo so it is the combo frame's own id, not one in the popup.
  const ImGuiID itemId = window->GetID(id);
  // Named before the popup, when open, becomes the current window.
  const std::string path = activeRecorder() != nullptr ? idPath(id) : std::string();
  // Set before BeginCombo so it applies to the list this call may open, held to the frame's
  // horizontal span.
  limitComboList(min.x, max.x, kListOptions);
  // A null preview leaves the frame empty; the text is drawn over it below.
  const bool open = ImGui::BeginCombo(id, nullptr, 0);
  // The preview goes over the frame the combo just drew, in the parent
  // window's list (the popup, when open, is the current window now). A
  // name too long for the room before the arrow is shortened, whole in the
  // tooltip while the combo is closed and hovered.
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 pos(min.x + style.FramePadding.x, min.y + style.FramePadding.y);
  // The arrow square is as wide as the frame is high; the text stops a frame padding short of it.
  // Example: a 200 px wide, 24 px high combo with padding 8 gives the preview 200 - 24 - 8 - 8 =
  // 160 px.
  const float clipRight = max.x - height - style.FramePadding.x;
  const ImVec4 color = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const ImVec4 clip(min.x, min.y, clipRight, max.y);
  const std::string shown = ellipsizeKeepingEnd(preview, keepEnd, clipRight - pos.x);
  noteText(preview);
  parentList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, ImGui::ColorConvertFloat4ToU32(color),
                      shown.data(), shown.data() + shown.size(), 0.0f, &clip);
  // The hovered item is still the combo frame, so the full name shows only when shortened and the
  // list is closed.
  if (!open && shown != preview && ImGui::IsItemHovered()) kit::tooltip(preview);
  // The hit area carries the full preview, while the text item carries what was actually drawn.
  recordArea(path, preview, min, max, itemId, false);
  recordText(path, shown, pos, color);
  return open;
}

bool comboOption(int index, const std::string& text, bool selected, std::size_t keepEnd) {
  // The index keeps rows with the same text apart in the id stack.
  ImGui::PushID(index);
  const OptionRow row = comboOptionRow(text, selected, keepEnd);
  // Read before PopID, while the row's selectable is still the last item.
  const ImVec2 itemMin = ImGui::GetItemRectMin();
  const ImVec2 itemMax = ImGui::GetItemRectMax();
  const ImGuiID itemId = ImGui::GetItemID();
  ImGui::PopID();
  // Checked here so idPath is not built when nothing records.
  if (activeRecorder() != nullptr) {
    recordArea(idPath(text), text, itemMin, itemMax, itemId, row.clicked);
    recordText(idPath(text), row.shown, row.textPos, ImGui::GetStyleColorVec4(ImGuiCol_Text),
               selected ? "selected" : "label");
  }
  return row.clicked;
}

}  // namespace zorvane::ui
