#pragma once
// The quadrant test picture that zv_mac_peer sends with "--pattern
// quadrants" (or the "picture" command) and that the window tests look for
// on the screen: four flat YCbCr colours (limited range), one per quadrant,
// chosen so that swapped chroma planes, flipped rows and mirrored columns
// each give a visibly different picture. "quadrants-rotated" moves each
// colour one quadrant on, clockwise, to tell a new picture from the old.

#include <array>
#include <cstdint>
#include <string>

namespace zorvane::test {

struct YuvColour {
  uint8_t y, u, v;
  const char* name;
};

// Top left, top right, bottom right, bottom left (clockwise).
inline constexpr std::array<YuvColour, 4> kQuadrantColours{{
    {63, 102, 240, "red"},
    {173, 42, 26, "green"},
    {32, 240, 118, "blue"},
    {190, 16, 146, "yellow"},
}};

enum class Quadrant { TopLeft = 0, TopRight = 1, BottomRight = 2, BottomLeft = 3 };

// The colour in quadrant q of the pattern (rotated: moved one on, clockwise).
inline const YuvColour& quadrantColour(Quadrant q, bool rotated) {
  const int i = static_cast<int>(q);
  return kQuadrantColours[static_cast<std::size_t>(rotated ? (i + 3) % 4 : i)];
}

// The quadrant of pixel (x, y) in a picture of width x height.
inline Quadrant quadrantOf(int x, int y, int width, int height) {
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  if (!bottom) return right ? Quadrant::TopRight : Quadrant::TopLeft;
  return right ? Quadrant::BottomRight : Quadrant::BottomLeft;
}

}  // namespace zorvane::test
