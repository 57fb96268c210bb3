/*
 * Draws small vector pictograms, chosen by kind, straight into a Dear ImGui draw list. A
 * file-local Pen turns coordinates in a unit space centred on the icon into screen pixels, then
 * issues lines, outlines, filled rectangles, circles, dots, closed paths and Bézier curves, all in
 * one colour and stroke thickness. drawIconTo checks the draw list and the kind, builds one Pen
 * for the call, and a switch picks the shapes for that kind. drawIcon passes in the current
 * window's draw list. Two helpers hold shapes that more than one kind shares: a four-square grid
 * and a screen on a stand.
 */
#include "app/src/ui/icons/icons.h"

#include <cmath>
#include <initializer_list>

namespace zorvane::ui {

namespace {

// Geometry in units of u = 0.45 x size from the centre, y downward. Corner
// roundings and dot radii are absolute pixels, so they do not grow with the
// icon; only the coordinates scale.
class Pen {
 public:
  Pen(ImDrawList* dl, ImVec2 center, float size, ImU32 color, float thickness)
      : dl_(dl), c_(center), u_(0.45f * size), col_(color), t_(thickness) {}

  // Maps a point in units to pixels by scaling it by u_ about the centre. For example, with size
  // 40, u_ is 18, so at(1, -0.5) lands 18 px right of and 9 px above the centre.
  ImVec2 at(float dx, float dy) const { return ImVec2(c_.x + dx * u_, c_.y + dy * u_); }
  float unit() const { return u_; }

  // extra is added to the pen's thickness for this one stroke only, so a part can be drawn bolder
  // without changing the Pen.
  void line(float x0, float y0, float x1, float y1, float extra = 0.0f) const {
    dl_->AddLine(at(x0, y0), at(x1, y1), col_, t_ + extra);
  }
  // Rounding is in pixels and is not scaled. Flags 0 round every corner.
  void outline(float x0, float y0, float x1, float y1, float rounding) const {
    dl_->AddRect(at(x0, y0), at(x1, y1), col_, rounding, 0, t_);
  }
  void filledRect(float x0, float y0, float x1, float y1, float rounding) const {
    dl_->AddRectFilled(at(x0, y0), at(x1, y1), col_, rounding);
  }
  // Unlike dot, the radius here is in units, so the circle grows with the icon.
  void circle(float dx, float dy, float radiusUnits, int segments) const {
    dl_->AddCircle(at(dx, dy), radiusUnits * u_, col_, segments, t_);
  }
  void dot(float dx, float dy, float radiusPixels, int segments) const {
    dl_->AddCircleFilled(at(dx, dy), radiusPixels, col_, segments);
  }
  // Each point is mapped through at and added to the draw list's path. ImDrawFlags_Closed joins
  // the last point back to the first when the path is stroked.
  void closed(std::initializer_list<ImVec2> unitPoints) const {
    for (const ImVec2& p : unitPoints) dl_->PathLineTo(at(p.x, p.y));
    dl_->PathStroke(col_, ImDrawFlags_Closed, t_);
  }
  void cubic(ImVec2 p0, ImVec2 c0, ImVec2 c1, ImVec2 p1) const {
    dl_->AddBezierCubic(at(p0.x, p0.y), at(c0.x, c0.y), at(c1.x, c1.y), at(p1.x, p1.y), col_, t_);
  }
  void quadratic(ImVec2 p0, ImVec2 c, ImVec2 p1) const {
    dl_->AddBezierQuadratic(at(p0.x, p0.y), at(c.x, c.y), at(p1.x, p1.y), col_, t_);
  }
  // A radial stroke around (cx, cy) at angle degrees from r0 to r1 units.
  void radial(float cx, float cy, float degrees, float r0, float r1, float extra = 0.0f) const {
    // Degrees are turned into radians. Because y points down, a positive angle turns clockwise on
    // screen. For example, 90 degrees with r0 0.7 and r1 0.98 gives a stroke from (cx, cy+0.7) to
    // (cx, cy+0.98), pointing straight down.
    const float a = degrees * 3.14159265358979f / 180.0f;
    const float ca = std::cos(a), sa = std::sin(a);
    line(cx + ca * r0, cy + sa * r0, cx + ca * r1, cy + sa * r1, extra);
  }

 private:
  ImDrawList* dl_;
  ImVec2 c_;
  // The number of pixels in one unit, fixed at 0.45 x size.
  float u_;
  ImU32 col_;
  float t_;
};

// Four 0.72-unit squares, set 0.32 units apart and centred on the origin.
void drawDeckGrid(const Pen& p) {
  p.outline(-0.88f, -0.88f, -0.16f, -0.16f, 1.8f);
  p.outline(0.16f, -0.88f, 0.88f, -0.16f, 1.8f);
  p.outline(-0.88f, 0.16f, -0.16f, 0.88f, 1.8f);
  p.outline(0.16f, 0.16f, 0.88f, 0.88f, 1.8f);
}

// The screen runs from y -0.78 to 0.42. A neck then drops to 0.84, where a foot 2 x footHalf wide
// is drawn.
void drawScreen(const Pen& p, float footHalf) {
  p.outline(-1.0f, -0.78f, 1.0f, 0.42f, 2.2f);
  p.line(0.0f, 0.42f, 0.0f, 0.84f);
  p.line(-footHalf, 0.84f, footHalf, 0.84f);
}

}  // namespace

void drawIconTo(ImDrawList* dl, int kind, ImVec2 center, float size, ImU32 color, float thickness) {
  // Taken as unsigned, a negative kind is out of range as well.
  if (dl == nullptr || static_cast<unsigned>(kind) >= static_cast<unsigned>(kIconKindCount)) return;
  // A new Pen is built for each call, so colour, size and thickness never carry over from one icon
  // to the next.
  const Pen p(dl, center, size, color, thickness);
  switch (kind) {
    case Devices:
      p.outline(-1.0f, -0.78f, 0.45f, 0.34f, 2.0f);
      p.line(-0.25f, 0.34f, -0.25f, 0.8f);
      p.line(-0.62f, 0.8f, 0.1f, 0.8f);
      p.outline(0.32f, -0.16f, 1.0f, 0.84f, 2.0f);
      break;
    case Home:
      p.closed({{-0.88f, -0.08f}, {0.0f, -0.88f}, {0.88f, -0.08f}, {0.88f, 0.82f}, {-0.88f, 0.82f}});
      p.outline(-0.28f, 0.16f, 0.28f, 0.82f, 0.0f);
      break;
    case Display:
      drawScreen(p, 0.48f);
      break;
    case Laptop:
      p.outline(-0.82f, -0.72f, 0.82f, 0.4f, 2.0f);
      p.line(-1.02f, 0.72f, 1.02f, 0.72f, 0.3f);
      break;
    case Keyboard:
      p.outline(-1.0f, -0.56f, 1.0f, 0.62f, 2.2f);
      // Five key dots have a fixed pixel radius, so the keys stay the same size at every icon
      // size.
      for (const float dx : {-0.64f, -0.32f, 0.0f, 0.32f, 0.64f}) p.dot(dx, -0.16f, 1.05f, 8);
      p.line(-0.44f, 0.26f, 0.44f, 0.26f);
      break;
    case Apps:
    case Deck:
      drawDeckGrid(p);
      break;
    case Gear:
      p.circle(0.0f, 0.0f, 0.34f, 14);
      p.circle(0.0f, 0.0f, 0.72f, 18);
      // Six teeth sit at 0, 60, ..., 300 degrees, running from just inside the outer ring to 0.98
      // units. Each is 0.2 px thicker than the rings.
      for (int i = 0; i < 6; ++i) p.radial(0.0f, 0.0f, 60.0f * static_cast<float>(i), 0.7f, 0.98f, 0.2f);
      break;
    case Bell:
      p.cubic({-0.65f, 0.45f}, {-0.68f, -0.82f}, {0.68f, -0.82f}, {0.65f, 0.45f});
      p.line(-0.82f, 0.45f, 0.82f, 0.45f);
      p.line(-0.18f, 0.8f, 0.18f, 0.8f);
      break;
    case User:
      p.circle(0.0f, -0.34f, 0.36f, 16);
      p.cubic({-0.72f, 0.84f}, {-0.65f, 0.18f}, {0.65f, 0.18f}, {0.72f, 0.84f});
      break;
    case Theme:
      p.circle(-0.12f, 0.1f, 0.44f, 16);
      // Four rays sit on the diagonals around the same off-centre point as the circle.
      for (const float deg : {45.0f, 135.0f, 225.0f, 315.0f}) p.radial(-0.12f, 0.1f, deg, 0.64f, 0.88f);
      break;
    case Shield:
      p.closed({{0.0f, -0.92f}, {0.78f, -0.56f}, {0.68f, 0.25f}, {0.0f, 0.92f}, {-0.68f, 0.25f}, {-0.78f, -0.56f}});
      p.line(-0.28f, 0.02f, -0.04f, 0.28f);
      p.line(-0.04f, 0.28f, 0.36f, -0.22f);
      break;
    case Wifi:
      p.quadratic({-0.88f, -0.15f}, {0.0f, -0.95f}, {0.88f, -0.15f});
      p.quadratic({-0.52f, 0.22f}, {0.0f, -0.32f}, {0.52f, 0.22f});
      p.dot(0.0f, 0.64f, 1.6f, 10);
      break;
    case Windows:
      p.filledRect(-0.82f, -0.82f, -0.14f, -0.14f, 0.5f);
      p.filledRect(0.14f, -0.82f, 0.82f, -0.14f, 0.5f);
      p.filledRect(-0.82f, 0.14f, -0.14f, 0.82f, 0.5f);
      p.filledRect(0.14f, 0.14f, 0.82f, 0.82f, 0.5f);
      break;
    case Apple:
      p.circle(-0.24f, 0.14f, 0.48f, 14);
      p.circle(0.24f, 0.14f, 0.48f, 14);
      p.line(0.0f, -0.45f, 0.24f, -0.86f);
      break;
    case Handoff:
      p.line(-0.78f, -0.34f, 0.76f, -0.34f);
      p.line(0.4f, -0.68f, 0.78f, -0.34f);
      p.line(0.4f, 0.0f, 0.78f, -0.34f);
      p.line(0.78f, 0.38f, -0.76f, 0.38f);
      p.line(-0.4f, 0.04f, -0.78f, 0.38f);
      p.line(-0.4f, 0.72f, -0.78f, 0.38f);
      break;
    case Sliders: {
      // Three tracks are drawn at these heights. Their knobs sit left, right, then left.
      const float rows[] = {-0.62f, 0.0f, 0.62f};
      const float knobs[] = {-0.34f, 0.34f, -0.34f};
      for (int i = 0; i < 3; ++i) {
        p.line(-0.9f, rows[i], 0.9f, rows[i]);
        p.dot(knobs[i], rows[i], 2.3f, 10);
      }
      break;
    }
    case Clipboard:
      p.outline(-0.68f, -0.66f, 0.68f, 0.86f, 2.0f);
      p.outline(-0.32f, -0.9f, 0.32f, -0.46f, 1.5f);
      break;
    case Speaker:
      p.closed({{-0.72f, 0.0f}, {0.04f, -0.68f}, {0.04f, 0.68f}});
      p.quadratic({0.34f, -0.46f}, {0.86f, 0.0f}, {0.34f, 0.46f});
      break;
    case Layers:
      p.closed({{0.0f, -0.88f}, {0.9f, -0.22f}, {0.0f, 0.3f}, {-0.9f, -0.22f}});
      p.line(-0.8f, 0.34f, 0.0f, 0.84f);
      p.line(0.8f, 0.34f, 0.0f, 0.84f);
      break;
    case NetworkDisplay:
      drawScreen(p, 0.45f);
      p.line(-0.25f, 0.05f, 0.3f, -0.42f);
      p.line(0.02f, -0.42f, 0.3f, -0.42f);
      p.line(0.3f, -0.14f, 0.3f, -0.42f);
      break;
    case ArrowRight:
      p.line(-0.72f, 0.0f, 0.72f, 0.0f);
      p.line(0.22f, -0.5f, 0.74f, 0.0f);
      p.line(0.22f, 0.5f, 0.74f, 0.0f);
      break;
    case Close:
      p.line(-0.62f, -0.62f, 0.62f, 0.62f);
      p.line(0.62f, -0.62f, -0.62f, 0.62f);
      break;
    case Refresh:
      p.circle(0.0f, 0.0f, 0.68f, 16);
      p.line(0.35f, -0.68f, 0.78f, -0.38f);
      break;
    default:
      break;
  }
}

void drawIcon(int kind, ImVec2 center, float size, ImU32 color, float thickness) {
  // ImGui::GetWindowDrawList needs a current window, so this must be called between Begin and End.
  drawIconTo(ImGui::GetWindowDrawList(), kind, center, size, color, thickness);
}

}  // namespace zorvane::ui
