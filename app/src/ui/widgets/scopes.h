#pragma once
// Scope guards over the kit's paired calls. An unbalanced push or begin
// makes Dear ImGui assert, which ends the process; with a guard the pair is
// closed on every path out of the block.
//
//   if (ui::CardScope card("##ov_comps", 0, 12, {18, 16}); card) { ... }
//   { ui::FontScope bold(ui::FontFace::Bold, 15); ... }

#include <string>
#include <string_view>

#include "app/src/ui/fonts/fonts.h"
#include "imgui.h"

namespace zorvane::ui {

class FontScope {
 public:
  FontScope(FontFace face, float size);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  bool pushed_;
};

// Pushes an id scope on Dear ImGui's stack (hashed from the bytes, like the
// kit's ids) and on the recorder's id path.
class IdScope {
 public:
  explicit IdScope(std::string_view id);
  explicit IdScope(int index);
  ~IdScope();
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;
};

// Text drawn while it lives wraps at the right edge of the content region
// (the card's inner edge inside a card) instead of running past it.
class WrapScope {
 public:
  WrapScope() { ImGui::PushTextWrapPos(0.0f); }
  ~WrapScope() { ImGui::PopTextWrapPos(); }
  WrapScope(const WrapScope&) = delete;
  WrapScope& operator=(const WrapScope&) = delete;
};

class CardScope {
 public:
  CardScope(const char* id, float height, float rounding, ImVec2 padding);
  ~CardScope();
  CardScope(const CardScope&) = delete;
  CardScope& operator=(const CardScope&) = delete;
  bool visible() const { return visible_; }
  explicit operator bool() const { return visible_; }

 private:
  bool visible_;
};

}  // namespace zorvane::ui
