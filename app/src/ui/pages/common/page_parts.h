#pragma once
// What the Home, Displays, Computers and Input pages share beyond the
// widget kit: the card grid of one or two columns, and the few stock
// Dear ImGui controls they use (check boxes, combos and their options), each
// recorded as a hit area so tests can find and click them like the kit's.
//
// Options and combo previews show text from outside (peer and monitor
// names) drawn as text: Dear ImGui's own labels would read "##" in a name as
// the start of a hidden id.

#include <cstddef>
#include <string>

#include "imgui.h"

namespace zorvane::ui {

// The grid of a page: cards of one width, two to a row when twoColumns.
// Before every card but the first comes SameLine 14 (second column) or a
// 12 px gap (next row); a new row starts below the taller card of the row
// above.
class CardGrid {
 public:
  CardGrid(bool twoColumns, float cardWidth) : twoColumns_(twoColumns), cardWidth_(cardWidth) {}
  // Places the cursor for the next card; its number from 0.
  int next();
  float cardWidth() const { return cardWidth_; }

 private:
  bool twoColumns_;
  float cardWidth_;
  int count_ = 0;
  float rowBottom_ = 0;
};

// One card of a grid: a card of the grid's width whose height follows its
// content in the same frame, padding (18, 16), rounding 12, the palette's
// card colour and border. Inside, the content width is the card's and text
// wraps at it.
class GridCardScope {
 public:
  GridCardScope(const char* id, float width);
  ~GridCardScope();
  GridCardScope(const GridCardScope&) = delete;
  GridCardScope& operator=(const GridCardScope&) = delete;
  explicit operator bool() const { return visible_; }

 private:
  bool visible_ = false;
  float savedContentMaxX_ = 0;
  float savedWorkMaxX_ = 0;
};

// A panel of a given width whose height follows its content in the same
// frame, painted behind its content in the given colours (the Home page's
// overview panels). Inside, the content width is the panel's.
class PanelScope {
 public:
  PanelScope(const char* id, float width, ImVec2 padding, float rounding, const ImVec4& background,
             const ImVec4& border);
  ~PanelScope();
  PanelScope(const PanelScope&) = delete;
  PanelScope& operator=(const PanelScope&) = delete;

 private:
  ImDrawListSplitter splitter_;
  ImVec2 pos_{};
  float width_ = 0;
  ImVec2 padding_{};
  float rounding_ = 0;
  ImVec4 background_{};
  ImVec4 border_{};
  float savedContentMaxX_ = 0;
  float savedWorkMaxX_ = 0;
};

// A child window of a fixed size without a scroll bar, padding (18, 16),
// rounding 12, the palette's card colour and border (the Home page's
// workspace controls).
class FixedCardScope {
 public:
  FixedCardScope(const char* id, ImVec2 size);
  ~FixedCardScope();
  FixedCardScope(const FixedCardScope&) = delete;
  FixedCardScope& operator=(const FixedCardScope&) = delete;
  explicit operator bool() const { return visible_; }

 private:
  bool visible_ = false;
};

// The grid's width rule: two columns from 720 px of content width.
struct GridLayout {
  bool twoColumns = false;
  float cardWidth = 0;
};
GridLayout gridLayout(float availableWidth);

// A stock check box, recorded under its label.
bool recordedCheckbox(const char* label, bool* value);

// BeginCombo recorded under id with the preview as its text; the preview is
// drawn as text, shortened to the frame keeping its last keepEnd bytes
// (ellipsizeKeepingEnd). Its list stays inside the window (combo_list.h)
// and shows up to 8 options at a time. EndCombo only when it returned true.
bool beginRecordedCombo(const char* id, const std::string& preview, std::size_t keepEnd = 0);

// One option of an open combo: a selectable row showing text (shortened to
// the list as comboOptionText does, whole in its tooltip), told apart from
// the other rows by index, recorded under text (its text item with the role
// "selected" when it is the selected row).
bool comboOption(int index, const std::string& text, bool selected, std::size_t keepEnd = 0);

}  // namespace zorvane::ui
