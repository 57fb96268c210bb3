#pragma once
// Reads the desktop window's text off a picture of the screen, by the
// window's own fonts: the program draws every text with Dear ImGui from one
// font atlas (app/src/ui/fonts), so the test bakes the same atlas and knows,
// pixel for pixel, how a text looks in a given face and size.
//
// How a text is recognised: Dear ImGui starts every text at a whole pixel
// (it floors the position) and places each glyph quad at the glyph's own
// offsets from there, so a text's picture is the same wherever it is drawn.
// The reader lays the glyph quads out as Dear ImGui does, samples the atlas
// as OpenGL's linear filter does at each pixel centre, and gets the coverage
// (0..1) of every pixel around the text. A place on the picture matches
// when one background colour B and one text colour F explain every pixel
// there as B + coverage x (F - B), within a small tolerance (the software
// renderer's rounding). The colours themselves are not given: the same
// label is found on a card, on a button's fill, hovered or not.
//
//   ScreenText reader;
//   auto found = reader.find(shot, "Codes match");                // in any baked face and size
//   auto title = reader.find(shot, "Computers", TextStyle{ui::FontFace::Bold, 20});
//   std::vector<std::string> codes = reader.pairingCodes(shot);   // "123456" for each code shown
//
// One instance per test: it owns a Dear ImGui context (UiHarness) for the
// atlas.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/src/ui/fonts/fonts.h"
#include "tests/support/ui/ui_harness.h"
#include "tests/support/x11/xvfb.h"

namespace zorvane::test {

struct TextStyle {
  ui::FontFace face = ui::FontFace::Regular;
  float size = 14;  // unscaled pixels, one of ui::bakedSizes(face)
};

struct FoundText {
  WindowRect box;    // the text's pixels on the picture (its glyphs' quads)
  TextStyle style;
  Rgb colour;        // the text's colour as drawn
  Rgb background;    // the colour behind it
  int centreX() const { return box.x + box.width / 2; }
  int centreY() const { return box.y + box.height / 2; }
};

class ScreenText {
 public:
  ScreenText();
  ScreenText(const ScreenText&) = delete;
  ScreenText& operator=(const ScreenText&) = delete;

  // Every place where text is drawn in style (in every baked face and size
  // when none is given), inside `within` when given; top to bottom, then
  // left to right. A match may be part of a longer text drawn in the same
  // style ("PC B" inside "Switch to PC B").
  std::vector<FoundText> find(const Image& image, std::string_view text, std::optional<TextStyle> style = {},
                              std::optional<WindowRect> within = {}) const;
  // The same for the start of a text: what follows it on the line (a
  // colon, more words) does not matter.
  std::vector<FoundText> findStart(const Image& image, std::string_view text, std::optional<TextStyle> style = {},
                                   std::optional<WindowRect> within = {}) const;

  // The pairing codes the picture shows (inside `within` when given), as
  // the window draws them: six digits grouped "ddd ddd" in the monospace
  // face (28 px on the Computers page, 22 px on Home); each as its six
  // digits, top to bottom.
  std::vector<std::string> pairingCodes(const Image& image, std::optional<WindowRect> within = {}) const;

 private:
  // The coverage of every pixel of a text's box and a margin around it,
  // with the text's origin (its floored drawing position) at origin.
  struct Mask {
    int width = 0, height = 0;
    int originX = 0, originY = 0;
    int inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;  // the quads' box in the mask
    std::vector<float> coverage;                          // width x height, rows top to bottom
    std::vector<int> solid;                               // pixels covered (nearly) whole
    std::vector<int> clear;                               // pixels not covered at all
  };
  // Which sides of a text must show background: both (a whole text), the
  // left (the start of a text), or none, with the columns that the glyphs
  // leave empty cut off (a glyph among others, whose neighbours come close).
  enum class Margins { Both, Left, None };
  const Mask& mask(const TextStyle& style, std::string_view text, float penX = 0, Margins margins = Margins::Both) const;
  const ImFont* fontOf(const TextStyle& style) const;
  std::vector<FoundText> search(const Image& image, std::string_view text, std::optional<TextStyle> style,
                                std::optional<WindowRect> within, bool whole) const;
  std::vector<std::string> codesIn(const Image& image, const TextStyle& style, const WindowRect& within) const;

  UiHarness harness_;
  mutable std::map<std::tuple<int, float, std::string, float, int>, Mask> masks_;
};

}  // namespace zorvane::test
