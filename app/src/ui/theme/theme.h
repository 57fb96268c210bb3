#pragma once
// The window's look in its two variants: the process-wide palette every page
// and widget draws with, and the Dear ImGui style that goes with it.
//
// applyTheme fills the palette and rewrites the whole style of the current
// Dear ImGui context: the library's default sizes, the variant's colour
// preset, then the sizes and colour slots below. Sizes are unscaled; the
// caller scales them by the window's content scale afterwards, so applying a
// theme twice (and scaling once after each) always gives the same style.

#include "imgui.h"

namespace zorvane::ui {

struct Palette {
  bool dark = false;
  ImVec4 bg{}, sidebar{}, card{}, control{}, controlHover{}, inset{}, border{};
  ImVec4 text{}, textMuted{}, textFaint{};
  ImVec4 accent{}, accentHover{}, onAccent{}, accentSoft{}, accentLine{};
  ImVec4 success{}, warning{}, danger{}, toggleOff{}, scrim{};
  ImVec4 stageTop{}, stageBottom{}, stageGlow{};
};

// The process-wide palette; every colour is zero before the first applyTheme.
Palette& palette();

// Fills the palette for the variant and sets the current context's style.
void applyTheme(bool dark);

// The palette of a variant without touching the process-wide one or a style.
Palette makePalette(bool dark);

}  // namespace zorvane::ui
