#pragma once
// The window's size and scale on the screen it opens on.
//
// The pages are laid out in drawing units: 1240 x 800 of them at first,
// never fewer than 920 x 620. The window's content scale (the system's text
// scale: 1.5 at 144 dpi on Windows or with Xft.dpi 144 under X11) says how
// many screen pixels one unit takes. Everything is laid out in units and the
// renderer enlarges the whole frame by the scale, so fonts, the style's
// sizes and the pages' own sizes grow together and the pointer is read in
// the same units the frame is drawn in.

#include "imgui.h"

namespace zorvane::app {

// The window's sizes in drawing units.
inline constexpr int kFirstWidth = 1240;
inline constexpr int kFirstHeight = 800;
inline constexpr int kMinWidth = 920;
inline constexpr int kMinHeight = 620;

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the window manager adds around the window's client area.
struct FrameExtents {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A content scale as the system reports it; one that is not above 0 (or not
// a number) counts as 1.
float usableScale(float reported);

// The scale the frame is drawn at on a work area: the system's scale, but
// lowered where the minimum size would not fit the work area less the frame
// at it (150 % on a 1600 x 900 screen), so the whole window stays on the
// screen with at least the minimum size in drawing units. It is never
// lowered below 1: a screen smaller than the minimum size itself is not
// fitted. An empty work area leaves the system's scale.
float drawingScale(float systemScale, ScreenRect workArea, FrameExtents frame);

// The smallest client area, in screen pixels, at the scale.
ScreenRect minimumSize(float scale);

// The client area of the window when it first opens: the first size at the
// scale, no larger than the monitor's work area less the window's frame, and
// never smaller than the minimum size (which then wins over the work area);
// centred in the work area. An empty work area (the system gave none) leaves
// the first size at the work area's origin.
ScreenRect firstWindowRect(ScreenRect workArea, FrameExtents frame, float scale);

// Run after the platform backend's new-frame call: the display size, the
// framebuffer scale and the pointer position it set in screen pixels become
// drawing units at the scale.
void toDrawingUnits(ImGuiIO& io, float scale);

}  // namespace zorvane::app
