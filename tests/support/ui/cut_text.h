#pragma once
// Text a frame drew that the eye cannot read whole: every glyph of the font
// atlas whose quad was cut at the left or right of the room its draw command
// allows, whoever drew it (the widget kit, a stock Dear ImGui widget, a
// combo's preview). Read from the rendered draw lists, so it sees text no
// recorder hears about.
//
// A glyph is cut when its quad runs past its command's clip rectangle (the
// scissor would cut it), or when Dear ImGui already clipped it on the CPU
// (its texture coordinates are no longer the glyph's own). Cuts at the top
// or bottom are a scrolled view and are not counted.

#include <string>
#include <vector>

#include "imgui.h"

namespace zorvane::test {

struct CutGlyph {
  std::string list;  // the draw list's owner (a window's name)
  ImVec2 min{};      // the quad as drawn
  ImVec2 max{};
  ImVec4 clip{};     // the room it was given (x1, y1, x2, y2)
  bool onCpu = false;  // clipped by Dear ImGui, not left to the scissor
};

std::vector<CutGlyph> cutGlyphs(const ImDrawData& data, const ImFontAtlas& atlas);

}  // namespace zorvane::test
