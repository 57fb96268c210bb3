#pragma once
// The Settings page's rows of cards: one or two columns (the pages' grid
// rule), a card beside the one before it or on a new row below all cards so
// far. Rows are placed from the bottoms of the cards drawn, so a short card
// beside a tall one never lets the next row climb into the tall one.

#include "app/src/ui/pages/common/page_parts.h"
#include "imgui.h"

namespace zorvane::ui {

class SettingsRows {
 public:
  explicit SettingsRows(float availableWidth);
  ~SettingsRows();  // leaves the cursor below the lowest card
  SettingsRows(const SettingsRows&) = delete;
  SettingsRows& operator=(const SettingsRows&) = delete;

  const GridLayout& layout() const { return layout_; }
  float cardWidth() const { return layout_.cardWidth; }

  // Where the next card goes; the first card needs neither.
  void beside();
  void below();
  // After each card (its scope closed): notes how low it reaches.
  void drawn();

 private:
  GridLayout layout_;
  float left_ = 0;
  float bottom_ = 0;
  bool any_ = false;
};

}  // namespace zorvane::ui
