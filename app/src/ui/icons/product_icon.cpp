#include "app/src/ui/icons/product_icon.h"

#include <algorithm>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/theme/theme.h"

namespace zorvane::ui {
namespace {

ImU32 colour(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

ImVec4 over(const ImVec4& top, float alpha, const ImVec4& bottom) {
  return ImVec4(bottom.x + (top.x - bottom.x) * alpha, bottom.y + (top.y - bottom.y) * alpha,
                bottom.z + (top.z - bottom.z) * alpha, 1.0f);
}

}  // namespace

void drawProductIcon(ImDrawList* drawList, ImVec2 topLeft, float side) {
  if (drawList == nullptr || !(side > 0.0f)) return;
  const Palette p = makePalette(true);
  // The sidebar's mark is 30 px with a 6 px rounding, a 1.5 px outline and
  // 1.6 px strokes; the tile keeps those proportions, with strokes never
  // thinner than a pixel so the smallest sizes stay crisp.
  const float scale = side / 30.0f;
  const float rounding = 6.0f * scale;
  const float outline = std::max(1.0f, 1.5f * scale);
  const float stroke = std::max(1.0f, 1.6f * scale);
  const ImVec2 max(topLeft.x + side, topLeft.y + side);
  drawList->AddRectFilled(topLeft, max, colour(over(p.accent, 0.08f, p.sidebar)), rounding);
  // Below 24 px an outline would eat the few pixels the pictogram has: the
  // tile alone frames it, and the pictogram grows into the room.
  const bool small = side < 24.0f;
  if (!small) {
    // Inset by half the outline, so the whole stroke lies inside the square.
    const float inset = outline * 0.5f;
    drawList->AddRect(ImVec2(topLeft.x + inset, topLeft.y + inset), ImVec2(max.x - inset, max.y - inset),
                      colour(p.accent), std::max(0.0f, rounding - inset), 0, outline);
  }
  drawIconTo(drawList, Devices, ImVec2(topLeft.x + side * 0.5f, topLeft.y + side * 0.5f),
             (small ? 0.72f : 0.58f) * side, colour(p.accent), stroke);
}

}  // namespace zorvane::ui
