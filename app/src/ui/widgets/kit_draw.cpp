/*
 * Implements the kit's drawing layer. Each shape or text call first draws through the current
 * window's draw list. Then, only when a recorder is installed, it appends a RecordedItem holding
 * the idPath of its leaf, its bounds and its colour. Hit areas are invisible buttons whose ids are
 * hashed from raw bytes under the current id scope. Every call needs a current Dear ImGui window,
 * since the draw list, the id seed and the last-item data are all read from it.
 */
#include <cstring>
#include <string>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/icons/icons.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "imgui_internal.h"

namespace zorvane::ui::kit {

namespace {

ImU32 packed(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

}  // namespace

// The pointer refers into the recorder's vector of items, so it is valid only until the next add
// or clear; callers must finish with it before drawing anything else.
RecordedItem* record(RecordKind kind, ImVec2 a, ImVec2 b, const ImVec4& color, std::string_view leaf,
                     std::string_view role, std::string_view text) {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return nullptr;
  RecordedItem item;
  item.kind = kind;
  item.path = idPath(leaf);
  item.role.assign(role.data(), role.size());
  item.text.assign(text.data(), text.size());
  item.min = a;
  item.max = b;
  item.color = color;
  return &r->add(std::move(item));
}

// The seed is the top of the window's id stack, so the same text under different PushID scopes
// gives different ids. Every byte is hashed, so "a##b" and "a##c" stay distinct.
ImGuiID plainId(std::string_view text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID seed = window->IDStack.back();
  return ImHashData(text.data(), text.size(), seed);
}

// ItemSize runs before ItemAdd, so the area takes its layout space even when it is clipped.
// KeepAliveID keeps the id alive for this frame even when ItemAdd rejects the item.
Hit hitArea(std::string_view idText, ImVec2 size, std::string_view recordText) {
  Hit hit;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // In a collapsed or hidden window, this returns a Hit with visible false; it takes no layout
  // space and records nothing.
  if (window->SkipItems) return hit;
  size.x = ImMax(size.x, 1.0f);
  size.y = ImMax(size.y, 1.0f);
  const ImGuiID id = plainId(idText);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  ImGui::KeepAliveID(id);
  // A clipped area returns visible false and is not recorded, so a finder only sees areas that are
  // in view.
  if (!ImGui::ItemAdd(bb, id)) return hit;
  bool hovered = false;
  bool held = false;
  hit.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  hit.hovered = ImGui::IsItemHovered();
  hit.active = ImGui::IsItemActive();
  hit.visible = true;
  hit.min = bb.Min;
  hit.max = bb.Max;
  if (UiRecorder* r = activeRecorder()) {
    RecordedItem item;
    item.kind = RecordKind::HitArea;
    item.path = idPath(idText);
    // With no recordText given, the id text itself becomes the recorded text.
    item.text.assign(recordText.empty() ? idText.data() : recordText.data(),
                     recordText.empty() ? idText.size() : recordText.size());
    item.min = bb.Min;
    item.max = bb.Max;
    item.id = id;
    item.hovered = hit.hovered;
    item.active = hit.active;
    item.clicked = hit.clicked;
    r->add(std::move(item));
  }
  return hit;
}

// Reads Dear ImGui's last-item data, so it must be called right after the stock widget and before
// any other item is submitted.
void recordLastItem(std::string_view idText, std::string_view recordText, bool clicked) {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return;
  RecordedItem item;
  item.kind = RecordKind::HitArea;
  item.path = idPath(idText);
  item.text.assign(recordText.data(), recordText.size());
  item.min = ImGui::GetItemRectMin();
  item.max = ImGui::GetItemRectMax();
  item.id = ImGui::GetItemID();
  item.hovered = ImGui::IsItemHovered();
  item.active = ImGui::IsItemActive();
  item.clicked = clicked;
  // Text typed into a field scrolls inside it: a finder (and a check of
  // cut text) tells it from a label by this role.
  if ((ImGui::GetCurrentContext()->LastItemData.InFlags & ImGuiItemFlags_Inputable) != 0) item.role = "field";
  r->add(std::move(item));
}

void fillRect(ImVec2 a, ImVec2 b, const ImVec4& color, float rounding, std::string_view leaf,
              std::string_view role) {
  ImGui::GetWindowDrawList()->AddRectFilled(a, b, packed(color), rounding);
  record(RecordKind::FillRect, a, b, color, leaf, role);
}

void strokeRect(ImVec2 a, ImVec2 b, const ImVec4& color, float rounding, float thickness,
                std::string_view leaf, std::string_view role) {
  ImGui::GetWindowDrawList()->AddRect(a, b, packed(color), rounding, 0, thickness);
  record(RecordKind::StrokeRect, a, b, color, leaf, role);
}

// The corner colours go top-left, top-right, bottom-right, bottom-left, so l, r, r, l shades from
// left to right.
void gradientRect(ImVec2 a, ImVec2 b, const ImVec4& left, const ImVec4& right, std::string_view leaf,
                  std::string_view role) {
  const ImU32 l = packed(left);
  const ImU32 r = packed(right);
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(a, b, l, r, r, l);
  // Sets the second colour through the returned pointer at once, before any other item can be
  // added.
  if (RecordedItem* item = record(RecordKind::Gradient, a, b, left, leaf, role)) item->color2 = right;
}

void fillCircle(ImVec2 center, float radius, const ImVec4& color, int segments, std::string_view leaf,
                std::string_view role) {
  ImGui::GetWindowDrawList()->AddCircleFilled(center, radius, packed(color), segments);
  record(RecordKind::FillCircle, ImVec2(center.x - radius, center.y - radius),
         ImVec2(center.x + radius, center.y + radius), color, leaf, role);
}

void line(ImVec2 a, ImVec2 b, const ImVec4& color, float thickness, std::string_view leaf, std::string_view role) {
  ImGui::GetWindowDrawList()->AddLine(a, b, packed(color), thickness);
  record(RecordKind::Line, a, b, color, leaf, role);
}

void icon(int kind, ImVec2 center, float size, const ImVec4& color, float thickness, std::string_view leaf,
          std::string_view role) {
  drawIcon(kind, center, size, packed(color), thickness);
  // The recorded box is 0.9 × size, centred on the icon; for example, size 20 gives an 18 px
  // square.
  const float half = 0.45f * size;
  record(RecordKind::Icon, ImVec2(center.x - half, center.y - half), ImVec2(center.x + half, center.y + half),
         color, leaf, role, std::to_string(kind));
}

namespace {

// Stores the font and its pixel size along with the text, so a check can tell which font a label
// was drawn in.
void recordText(ImVec2 pos, ImVec2 size, const ImVec4& color, std::string_view s, std::string_view leaf,
                std::string_view role) {
  UiRecorder* r = activeRecorder();
  if (r == nullptr) return;
  RecordedItem item;
  item.kind = RecordKind::Text;
  item.path = idPath(leaf);
  item.role.assign(role.data(), role.size());
  item.text.assign(s.data(), s.size());
  item.min = pos;
  item.max = ImVec2(pos.x + size.x, pos.y + size.y);
  item.color = color;
  item.font = ImGui::GetFont();
  item.fontSize = ImGui::GetFontSize();
  r->add(std::move(item));
}

}  // namespace

void text(ImVec2 pos, const ImVec4& color, std::string_view s, std::string_view leaf, std::string_view role) {
  noteText(s);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, packed(color), s.data(),
                                      s.data() + s.size());
  // Only measures the text when a recorder is installed, so drawing alone pays for no
  // CalcTextSize.
  if (activeRecorder() != nullptr) recordText(pos, textSize(s), color, s, leaf, role);
}

void textClipped(ImVec2 pos, const ImVec4& color, std::string_view s, ImVec2 clipMin, ImVec2 clipMax,
                 std::string_view leaf, std::string_view role) {
  noteText(s);
  // AddText takes its fine clip rectangle as (min x, min y, max x, max y) packed into an ImVec4.
  const ImVec4 clip(clipMin.x, clipMin.y, clipMax.x, clipMax.y);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, packed(color), s.data(),
                                      s.data() + s.size(), 0.0f, &clip);
  if (activeRecorder() != nullptr) recordText(pos, textSize(s), color, s, leaf, role);
}

// The recorded bounds come from the item rectangle, so they cover every wrapped line. The leaf is
// empty, so the record's path is the window and scope path only.
void layoutText(std::string_view s, const ImVec4& color, std::string_view role) {
  noteText(s);
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopStyleColor();
  if (activeRecorder() != nullptr) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    recordText(min, ImVec2(max.x - min.x, max.y - min.y), color, s, {}, role);
  }
}

void tooltip(std::string_view s) {
  ImGui::BeginTooltip();
  // Wide enough for a long name on a line or two.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
  layoutText(s, ImGui::GetStyleColorVec4(ImGuiCol_Text), "tooltip");
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

ImVec2 textSize(std::string_view s) {
  noteText(s);
  // Passing false counts "##" and whatever follows it in the width, matching how text() draws the
  // string.
  return ImGui::CalcTextSize(s.data(), s.data() + s.size(), false);
}

}  // namespace zorvane::ui::kit
