/*
 * Paints the Home page's stage straight into the window's draw list: a backdrop with floor and
 * glow, this computer on the left, the peer on the right, and up to two monitors between them
 * joined by cable lines. drawStageView lays out every position from the available width, draws
 * computers through drawStageComputer (a compact desktop or a tower) and monitors through
 * drawStageMonitor, and returns the id of a clicked monitor. Outlines, lights, marks and text also
 * pass through note to the recorder with a leaf and role; filled shapes and glows are not
 * recorded.
 */
#include "app/src/ui/pages/home/stage_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/recorder.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {

namespace {

// The floor line sits at 190 px, leaving 26 px below it for the computer bases and cables.
constexpr float kStageHeight = 216.0f;
constexpr float kMonitorGap = 22.0f;
// Monitor ids starting with this prefix are drawn but never reported as clicked.
constexpr const char* kPlaceholderPrefix = "__placeholder";

ImVec4 rgb(int r, int g, int b, float a = 1.0f) {
  return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a);
}

ImU32 u32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

// What the stage drew, for the recorder (a null check when none is set).
void note(RecordKind kind, ImVec2 a, ImVec2 b, const ImVec4& color, std::string_view leaf, std::string_view role,
          std::string_view text = {}) {
  RecordedItem* item = kit::record(kind, a, b, color, leaf, role, text);
  // Only text items also carry the font and size in effect, which label's callers set through
  // FontScope beforehand.
  if (item != nullptr && kind == RecordKind::Text) {
    item->font = ImGui::GetFont();
    item->fontSize = ImGui::GetFontSize();
  }
}

void outline(ImDrawList* dl, ImVec2 a, ImVec2 b, const ImVec4& color, float rounding, float thickness,
             std::string_view leaf) {
  dl->AddRect(a, b, u32(color), rounding, 0, thickness);
  char text[16];
  // Records the stroke width with one decimal, so 1.8 is stored as "1.8".
  std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(thickness));
  note(RecordKind::StrokeRect, a, b, color, leaf, "outline", text);
}

void light(ImDrawList* dl, ImVec2 centre, float radius, const ImVec4& color, std::string_view leaf) {
  dl->AddCircleFilled(centre, radius, u32(color), 10);
  note(RecordKind::FillCircle, ImVec2(centre.x - radius, centre.y - radius),
       ImVec2(centre.x + radius, centre.y + radius), color, leaf, "light");
}

void mark(ImDrawList* dl, int kind, ImVec2 centre, float size, const ImVec4& color, float stroke,
          std::string_view leaf) {
  drawIconTo(dl, kind, centre, size, u32(color), stroke);
  // The recorded box is 0.9 × size around the centre, for example 14.4 px square for a 16 px mark.
  const float half = 0.45f * size;
  note(RecordKind::Icon, ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half), color,
       leaf, "mark", std::to_string(kind));
}

// Text in the current font at its size.
void label(ImDrawList* dl, ImVec2 pos, const ImVec4& color, const std::string& s, std::string_view leaf,
           std::string_view role) {
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, u32(color), s.data(), s.data() + s.size());
  const ImVec2 size = kit::textSize(s);
  note(RecordKind::Text, pos, ImVec2(pos.x + size.x, pos.y + size.y), color, leaf, role, s);
}

// Four corner colours: upper left, upper right, lower right, lower left.
void fourColour(ImDrawList* dl, ImVec2 a, ImVec2 b, const ImVec4& ul, const ImVec4& ur, const ImVec4& br,
                const ImVec4& bl) {
  dl->AddRectFilledMultiColor(a, b, u32(ul), u32(ur), u32(br), u32(bl));
}

}  // namespace

void drawGlow(ImDrawList* dl, ImVec2 centre, float radiusX, float radiusY, ImVec4 colour, int rings) {
  constexpr int kPoints = 28;
  // 2π / 28 ≈ 0.2244 radians, so 28 points close the ellipse.
  constexpr float kStep = 0.22439948f;  // 2 pi / 28
  ImVec2 points[kPoints];
  // Rings are drawn outermost first, so the smaller inner rings paint over them and the opacity
  // builds toward the centre. Rings = 0 draws nothing.
  for (int k = rings; k >= 1; --k) {
    const float g = static_cast<float>(k) / static_cast<float>(rings);
    // The alpha is (1 - g)² × colour alpha × 0.24: the outer ring (g = 1) gets 0 and is skipped,
    // and with 12 rings ring 6 (g = 0.5) gets 0.06 × alpha.
    const float alpha = (1.0f - g) * (1.0f - g) * colour.w * 0.24f;
    if (alpha <= 0.002f) continue;
    for (int j = 0; j < kPoints; ++j) {
      const float angle = static_cast<float>(j) * kStep;
      points[j] = ImVec2(centre.x + std::cos(angle) * radiusX * g, centre.y + std::sin(angle) * radiusY * g);
    }
    dl->AddConvexPolyFilled(points, kPoints, u32(ImVec4(colour.x, colour.y, colour.z, alpha)));
  }
}

void drawCompactDesktop(ImDrawList* dl, ImVec2 base, bool keyboardOwner, bool online, bool dark) {
  const float x = base.x;
  const float y = base.y;
  // The shadow is offset toward the lower right of the body.
  dl->AddRectFilled(ImVec2(x - 37, y - 27), ImVec2(x + 48, y + 4), u32(rgb(0, 0, 0, dark ? 0.42f : 0.16f)), 9.0f);
  if (online) {
    // A vertical gradient, lighter at the top; an offline computer uses darker tones.
    fourColour(dl, ImVec2(x - 41, y - 31), ImVec2(x + 41, y - 1), rgb(163, 171, 173), rgb(163, 171, 173),
               rgb(100, 109, 110), rgb(100, 109, 110));
  } else {
    fourColour(dl, ImVec2(x - 41, y - 31), ImVec2(x + 41, y - 1), rgb(91, 100, 103), rgb(91, 100, 103),
               rgb(58, 65, 68), rgb(58, 65, 68));
  }
  const ImVec2 bodyMin(x - 42, y - 32);
  const ImVec2 bodyMax(x + 42, y);
  // The keyboard owner gets a thicker accent outline; otherwise a thinner grey outline, fainter
  // when offline.
  if (keyboardOwner) {
    outline(dl, bodyMin, bodyMax, palette().accent, 8.0f, 1.8f, "##desktop");
  } else {
    outline(dl, bodyMin, bodyMax, rgb(184, 194, 196, online ? 0.55f : 0.25f), 8.0f, 1.2f, "##desktop");
  }
  dl->AddRectFilled(ImVec2(x - 33, y - 2), ImVec2(x + 33, y + 2), u32(rgb(22, 29, 32)), 2.0f);
  light(dl, ImVec2(x + 32, y - 10.88f), 2.0f, online ? palette().success : rgb(112, 122, 120), "##desktop");
  // The compact desktop always carries the Apple mark, whatever the platform.
  mark(dl, Apple, ImVec2(x, y - 16.64f), 16.0f, rgb(32, 39, 40), 1.7f, "##desktop");
}

void drawTowerComputer(ImDrawList* dl, ImVec2 base, bool keyboardOwner, bool dark, int markKind) {
  const float x = base.x;
  const float y = base.y;
  const ImVec2 bodyMin(x - 28, y - 108);
  const ImVec2 bodyMax(x + 28, y);
  dl->AddRectFilled(ImVec2(x - 21, y - 102), ImVec2(x + 36, y + 5), u32(rgb(0, 0, 0, dark ? 0.38f : 0.16f)), 6.0f);
  fourColour(dl, bodyMin, bodyMax, rgb(58, 68, 72), rgb(22, 31, 35), rgb(32, 42, 44), rgb(17, 24, 27));
  if (keyboardOwner) {
    outline(dl, bodyMin, bodyMax, palette().accent, 5.0f, 1.8f, "##tower");
  } else {
    outline(dl, bodyMin, bodyMax, rgb(101, 112, 116), 5.0f, 1.5f, "##tower");
  }
  dl->AddLine(ImVec2(x - 20, y - 102), ImVec2(x - 20, y - 6), u32(rgb(255, 255, 255, 0.08f)), 1.0f);
  light(dl, ImVec2(x + 18, y - 97), 2.2f, keyboardOwner ? palette().accent : rgb(140, 207, 117, 0.7f), "##tower");
  // A negative markKind leaves the tower without a mark.
  if (markKind >= 0) mark(dl, markKind, ImVec2(x, y - 51.84f), 20.0f, rgb(230, 237, 235), 1.5f, "##tower");
}

void drawStageComputer(ImDrawList* dl, ImVec2 base, const StageComputer& computer, bool dark) {
  // Only the exact string "macos" picks the compact desktop; any other value, including an unknown
  // one, gets the tower.
  if (computer.platform == "macos") {
    drawCompactDesktop(dl, base, computer.keyboardOwner, computer.online, dark);
  } else {
    // Only a Windows computer wears the Windows logo; a Linux one (or any
    // other) stands without a brand.
    drawTowerComputer(dl, base, computer.keyboardOwner, dark, computer.platform == "windows" ? Windows : -1);
  }
}

void drawStageMonitor(ImDrawList* dl, ImVec2 topLeft, float w, float h, int number, const StageMonitor& monitor,
                      bool selected, bool hovered, bool dark, int index) {
  const float x = topLeft.x;
  const float y = topLeft.y;
  // r is the screen's lower-right corner; the bottom 22 px of the height are left for the neck and
  // foot.
  const ImVec2 r(x + w, y + h - 22);
  const float cx = x + 0.5f * w;
  // Even and odd positions alternate between two screen gradients and glow placements.
  const bool even = index % 2 == 0;

  dl->AddRectFilled(ImVec2(x + 2, y + 10), ImVec2(r.x + 2, r.y + 12), u32(rgb(0, 0, 0, dark ? 0.45f : 0.16f)), 7.0f);
  fourColour(dl, ImVec2(cx - 8, r.y - 1), ImVec2(cx + 8, y + h - 4), rgb(48, 58, 60), rgb(62, 73, 74),
             rgb(22, 30, 32), rgb(40, 50, 52));
  dl->AddRectFilled(ImVec2(cx - 0.18f * w, y + h - 5), ImVec2(cx + 0.18f * w, y + h), u32(rgb(76, 87, 87)), 2.5f);
  dl->AddRectFilled(ImVec2(x, y), r, u32(rgb(28, 36, 39)), 6.0f);
  // Selected wins over hovered, so the chosen monitor keeps its mark under the pointer.
  if (selected) {
    outline(dl, ImVec2(x, y), r, palette().accent, 6.0f, 2.0f, "##stage_mon");
  } else if (hovered) {
    outline(dl, ImVec2(x, y), r, withAlpha(palette().accent, 0.72f), 6.0f, 1.5f, "##stage_mon");
  } else {
    outline(dl, ImVec2(x, y), r, rgb(99, 112, 113), 6.0f, 1.5f, "##stage_mon");
  }

  const ImVec2 e(x + 5, y + 5);
  const ImVec2 f(r.x - 5, r.y - 5);
  const float screenW = f.x - e.x;
  const float screenH = f.y - e.y;
  // Clipping to the screen, inset 5 px, keeps the glow inside the bezel.
  dl->PushClipRect(e, f, true);
  if (even) {
    fourColour(dl, e, f, rgb(11, 17, 20), rgb(20, 37, 32), rgb(29, 57, 46), rgb(16, 28, 26));
    drawGlow(dl, ImVec2(e.x + 0.8f * screenW, e.y + 0.88f * screenH), 0.45f * screenW, 0.55f * screenH,
             rgb(103, 153, 90, 0.9f), 12);
  } else {
    fourColour(dl, e, f, rgb(16, 25, 26), rgb(28, 56, 46), rgb(14, 22, 25), rgb(19, 38, 32));
    drawGlow(dl, ImVec2(e.x + 0.7f * screenW, e.y + 0.34f * screenH), 0.42f * screenW, 0.48f * screenH,
             rgb(143, 186, 131, 0.92f), 12);
  }
  dl->PopClipRect();

  const ImVec2 badgeMin(e.x + 9, e.y + 9);
  const ImVec2 badgeMax(badgeMin.x + 19, badgeMin.y + 19);
  dl->AddRectFilled(badgeMin, badgeMax, u32(rgb(15, 23, 26, 0.7f)), 3.5f);
  dl->AddRect(badgeMin, badgeMax, u32(rgb(187, 201, 194, 0.55f)), 3.5f, 0, 1.0f);
  const ImVec4 white = rgb(243, 245, 244);
  {
    FontScope font(FontFace::Bold, 11);
    const std::string digits = std::to_string(number);
    const ImVec2 size = kit::textSize(digits);
    // Centres the digits in the 19 px badge using their measured size.
    label(dl, ImVec2(badgeMin.x + (19 - size.x) * 0.5f, badgeMin.y + (19 - size.y) * 0.5f), white, digits,
          "##stage_mon", "number");
  }
  {
    FontScope font(FontFace::Bold, 13);
    const std::string shown = ellipsizeKeepingEnd(monitor.name, monitor.nameTagSize, screenW - 18);
    label(dl, ImVec2(e.x + 10, f.y - 34), white, shown, "##stage_mon", "name");
    // The full name appears as a tooltip only when the monitor is hovered and its name was
    // shortened.
    if (hovered && shown != monitor.name) kit::tooltip(monitor.name);
  }
  {
    FontScope font(FontFace::Regular, 11);
    label(dl, ImVec2(e.x + 10, f.y - 17), rgb(195, 208, 199), ellipsize(monitor.detail, screenW - 18),
          "##stage_mon", "detail");
  }
}

std::string drawStageView(const StageComputer& local, const StageComputer* peer,
                          const std::vector<StageMonitor>& monitors, const std::string& selectedId) {
  const Palette& p = palette();
  const bool dark = p.dark;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x0 = origin.x;
  const float y0 = origin.y;
  const float floorY = y0 + 190.0f;
  const ImVec2 stageMax(x0 + width, y0 + kStageHeight);

  dl->PushClipRect(origin, stageMax, true);
  fourColour(dl, origin, stageMax, p.stageTop, p.stageTop, p.stageBottom, p.stageBottom);
  drawGlow(dl, ImVec2(x0 + 0.52f * width, y0 + 198.72f), 0.36f * width, 125.28f, p.stageGlow, 16);
  const ImVec2 floorQuad[4] = {ImVec2(x0 + 0.08f * width, floorY), ImVec2(x0 + 0.92f * width, floorY),
                               ImVec2(x0 + 0.98f * width, y0 + kStageHeight),
                               ImVec2(x0 + 0.02f * width, y0 + kStageHeight)};
  dl->AddConvexPolyFilled(floorQuad, 4, u32(dark ? rgb(51, 65, 60, 0.34f) : rgb(156, 184, 153, 0.28f)));
  dl->AddLine(ImVec2(x0 + 0.1f * width, floorY), ImVec2(x0 + 0.9f * width, floorY),
              u32(dark ? rgb(76, 97, 88, 0.42f) : rgb(136, 169, 133, 0.45f)), 1.0f);
  dl->PopClipRect();
  dl->AddRect(origin, stageMax, u32(withAlpha(p.border, 0.65f)), 9.0f, 0, 1.0f);

  std::vector<StageMonitor> placeholder;
  const std::vector<StageMonitor>* shown = &monitors;
  // With no monitors, one entry named after this computer is shown so the stage is never empty;
  // its id prefix keeps clicks on it from being reported.
  if (monitors.empty()) {
    placeholder.push_back(
        StageMonitor{"__placeholder_1", "Primary Display", "Connected to " + local.name + " \xC2\xB7 Active"});
    shown = &placeholder;
  }
  // At most two monitors are drawn; any further ones are ignored.
  const int n = static_cast<int>(std::min<std::size_t>(shown->size(), 2));
  const float wm = width < 760.0f ? 178.0f : 222.0f;
  const float hm = width < 760.0f ? 136.0f : 150.0f;
  // Width 800 with n = 2 gives a row width of 2 × 222 + 22 = 466, left = x0 + 167, and top =
  // floorY - 148.
  const float rowWidth = static_cast<float>(n) * wm + static_cast<float>(n - 1) * kMonitorGap;
  const float left = x0 + 0.5f * width - 0.5f * rowWidth;
  const float top = floorY - hm + 2.0f;

  // Each computer is clamped inside the stage: at width 800, localX = max(x0 + 113, x0 + 56) = x0
  // + 113 and peerX = min(x0 + 697, x0 + 736) = x0 + 697.
  const float localX = std::max(left - 54.0f, x0 + 56.0f);
  const float peerX = std::min(left + rowWidth + 64.0f, x0 + width - 64.0f);
  const float baseY = floorY + 4.0f;

  const ImU32 cable = u32(dark ? rgb(128, 185, 113, 0.52f) : rgb(91, 150, 58, 0.52f));
  const float a = std::max(localX - 68.0f, x0 + 28.0f);
  // The left cable runs from beside this computer to 12 px left of the first monitor's centre; the
  // right cable runs from 12 px right of the last monitor's centre to the peer's side.
  const float b = left + 0.5f * wm - 12.0f;
  const ImVec2 leftCable[4] = {ImVec2(a, floorY - 24), ImVec2(a, floorY + 8), ImVec2(b, floorY + 8),
                               ImVec2(b, floorY - 4)};
  dl->AddPolyline(leftCable, 4, cable, 0, 1.8f);
  const float c = left + static_cast<float>(n - 1) * (wm + kMonitorGap) + 0.5f * wm + 12.0f;
  const float d = std::min(peerX + 76.0f, x0 + width - 28.0f);
  const ImVec2 rightCable[4] = {ImVec2(c, floorY - 4), ImVec2(c, floorY + 8), ImVec2(d, floorY + 8),
                                ImVec2(d, floorY - 24)};
  dl->AddPolyline(rightCable, 4, cable, 0, 1.8f);

  {
    IdScope scope("local");
    drawStageComputer(dl, ImVec2(localX, baseY), local, dark);
  }
  {
    IdScope scope("peer");
    if (peer != nullptr) {
      drawStageComputer(dl, ImVec2(peerX, baseY), *peer, dark);
    } else {
      // Without a peer, an offline compact desktop that holds no keyboard still fills the right
      // slot.
      drawCompactDesktop(dl, ImVec2(peerX, baseY), false, false, dark);
    }
  }

  std::string clickedId;
  for (int i = 0; i < n; ++i) {
    const StageMonitor& monitor = (*shown)[static_cast<std::size_t>(i)];
    const ImVec2 topLeft(left + static_cast<float>(i) * (wm + kMonitorGap), top);
    // The cursor moves to each monitor's corner so its hit area covers exactly that box. Testing
    // the hit before drawing lets the outline show the hover in the same frame.
    ImGui::SetCursorScreenPos(topLeft);
    IdScope scope(i);
    const kit::Hit hit = kit::hitArea("##stage_mon", ImVec2(wm, hm), monitor.name);
    // rfind(prefix, 0) == 0 tests whether the id starts with the prefix.
    if (hit.clicked && monitor.id.rfind(kPlaceholderPrefix, 0) != 0) clickedId = monitor.id;
    // An empty selectedId selects nothing.
    const bool selected = !selectedId.empty() && selectedId == monitor.id;
    drawStageMonitor(dl, topLeft, wm, hm, i + 1, monitor, selected, hit.hovered, dark, i);
  }

  // Resetting the cursor and reserving the full stage with Dummy places the widgets that follow
  // below the stage.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, kStageHeight));
  return clickedId;
}

}  // namespace zorvane::ui
