#pragma once
// What the Utilities page's cards share: the card at a column's width, the
// two-column flow, and Dear ImGui's stock combo box and text field wrapped
// so the kit's recorder sees them like its own widgets (the page's tests
// find and click them by id path).

#include <cstddef>
#include <string>

#include "imgui.h"

namespace zorvane::ui {

// Cards in one column under 720 px of content width, else two 14 px apart;
// stacked cards stand 12 px apart.
class CardFlow {
 public:
  // Measures the content width where the flow starts.
  CardFlow();
  bool wide() const { return wide_; }
  float cardWidth() const { return cardWidth_; }
  // Places the cursor for the next card: beside the previous one when
  // besidePrevious (and the page is wide), else under the last row.
  void next(bool besidePrevious);
  // After the card: notes where it ended.
  void ended();
  // Leaves the cursor under everything placed.
  void finish();

 private:
  bool wide_ = false;
  float cardWidth_ = 0;
  float startX_ = 0;
  float rowTop_ = 0;
  float bottom_ = 0;
  float lastRight_ = 0;
  int placed_ = 0;
};

// The kit's card (padding 18 x 16, rounding 12, height following the
// content) at a given width from the cursor. Pairs with endWidthCard.
bool beginWidthCard(const char* id, float width);
void endWidthCard();

// A combo box filling `width` (negative: the rest of the line), recorded as
// a hit area at id with the preview as its text; a preview too long for
// the frame is shortened keeping its last keepEnd bytes (ellipsizeKeepingEnd),
// whole in its tooltip. Its list stays inside the window (combo_list.h).
// Items drawn between beginRecordedCombo returning true and
// endRecordedCombo are recorded at id/<label>, drawn as text shortened to
// the list as comboOptionText does, whole in their tooltips.
bool beginRecordedCombo(const char* id, const std::string& preview, float width, std::size_t keepEnd = 0);
bool recordedComboItem(const std::string& label, bool selected, int index, std::size_t keepEnd = 0);
void endRecordedCombo();

// A stock button of the given fill and text colours, recorded as a hit area
// at idText with `text` and the fill as its colour.
bool colouredButton(const std::string& text, const char* idText, ImVec2 size, const ImVec4& fill,
                    const ImVec4& hoverFill, const ImVec4& textColor);

// Records the last stock item (a radio button, say) as a hit area at leaf,
// with text and the role "checked" or "unchecked".
void recordLastItem(const char* leaf, const std::string& text, bool checked);

// Text labels of the cards' forms: secondary text at 11.5 px.
// On one line: a label naming a monitor is shortened to it, keeping its
// last keepEnd bytes (ellipsizeKeepingEnd).
void formLabel(const std::string& text, std::size_t keepEnd = 0);

// Dims what was drawn in [min, max] of the current window, for controls
// drawn disabled.
void dimRegion(ImVec2 min, ImVec2 max);

}  // namespace zorvane::ui
