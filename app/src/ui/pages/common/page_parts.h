#pragma once
// What the Home, Displays, Computers and Input pages share beyond the
// widget kit: the card grid of one or two columns, and the few stock
// Dear ImGui controls they use (check boxes, combos and their options), each
// recorded as a hit area so tests can find and click them like the kit's.
//
// Options and combo previews show text from outside (peer and monitor
// names) drawn as text: Dear ImGui's own labels would read "##" in a name as
// the start of a hidden id.

#include <string>

#include "imgui.h"

namespace zorvane::ui {

// The grid of a page: cards of one width, two to a row when twoColumns.
// Before every card but the first comes SameLine 14 (second column) or a
// 12 px gap (next row).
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
};

// One card of a grid: a card of the grid's width whose height follows its
// content in the same frame, padding (18, 16), rounding 12, the palette's
// card colour and border. Inside, the content width is the card's.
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

// The grid's width rule: two columns from 720 px of content width.
struct GridLayout {
  bool twoColumns = false;
  float cardWidth = 0;
};
GridLayout gridLayout(float availableWidth);

// A stock check box, recorded under its label.
bool recordedCheckbox(const char* label, bool* value);

// BeginCombo recorded under id with the preview as its text; the preview is
// drawn as text. EndCombo only when it returned true.
bool beginRecordedCombo(const char* id, const std::string& preview);

// One option of an open combo: a selectable row showing text, told apart
// from the other rows by index, recorded under text.
bool comboOption(int index, const std::string& text, bool selected);

}  // namespace zorvane::ui
