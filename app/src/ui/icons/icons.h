#pragma once
// The window's pictograms, drawn from strokes, outlines and a few filled
// shapes straight into the current window's draw list, so they stay sharp at
// any size and take any palette colour. No bitmaps.

#include "imgui.h"

namespace zorvane::ui {

enum IconKind : int {
  Devices = 0,
  Home = 1,
  Display = 2,
  Laptop = 3,
  Keyboard = 4,
  Apps = 5,
  Gear = 6,
  Bell = 7,
  User = 8,
  Theme = 9,
  Shield = 10,
  Wifi = 11,
  Windows = 12,
  Apple = 13,
  Handoff = 14,
  Sliders = 15,
  Clipboard = 16,
  Speaker = 17,
  Layers = 18,
  NetworkDisplay = 19,
  ArrowRight = 20,
  Close = 21,
  Refresh = 22,
  Deck = 23,
};

inline constexpr int kIconKindCount = 24;

// Draws icon kind centred at center (screen pixels) at the nominal size, in
// color, with strokes of thickness pixels. Takes no layout space. A kind
// outside 0..23 draws nothing.
void drawIcon(int kind, ImVec2 center, float size, ImU32 color, float thickness);

// The same into a given draw list (what drawIcon uses with the current
// window's).
void drawIconTo(ImDrawList* drawList, int kind, ImVec2 center, float size, ImU32 color, float thickness);

}  // namespace zorvane::ui
