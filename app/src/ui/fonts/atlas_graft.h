#pragma once
// Glyphs added to a font atlas that is built already, without baking it
// again: a pass that meets a few new characters pays for those alone, not
// for every face, size and character the atlas holds.
//
// Does:
//   [X] rasterise each asked glyph once per (font data, size) in a small
//       atlas of its own, with Dear ImGui's own rasteriser and settings
//   [X] copy it into free rows of the atlas's texture (shelves below what
//       the build packed), growing the texture taller when they are full;
//       every glyph's texture coordinates follow the growth
//   [X] add it to every font that asked for it, scaled to that font's size
//       (a glyph baked at a nearby larger size serves smaller fonts); once
//       the texture is as tall as the renderer takes, a character that no
//       longer fits at every size asked is added at none
//   [X] tell which rows of the texture changed, or that it grew, so the
//       renderer uploads only what changed
// Not:
//   [ ] choose which font data has a character: the caller names it
//   [ ] touch an atlas while a frame uses it: callers graft between frames

#include <optional>
#include <span>
#include <vector>

#include "imgui.h"

namespace zorvane::ui {

// Font data the program keeps for the process's life, rasterised at size
// (physical pixels) with cfg's oversampling and rasteriser multiply.
struct GlyphSource {
  std::span<const unsigned char> bytes;
  int index = 0;
  float size = 0;
  ImFontConfig cfg;
};

// One glyph a font of the atlas lacks, and where it comes from.
struct GlyphRequest {
  ImFont* font = nullptr;
  ImWchar character = 0;
  GlyphSource source;
};

// What changed in the atlas's texture since the renderer last took it:
// rows (grafted glyphs), or the whole texture (it grew, or was baked anew).
struct TextureChange {
  int firstRow = 0;
  int rowCount = 0;
  bool whole = false;
  bool any() const { return whole || rowCount > 0; }
  void add(const TextureChange& other);
};

// The free rows of one built atlas, filled shelf by shelf.
class AtlasShelves {
 public:
  AtlasShelves() = default;
  // Starts below everything the atlas's last build packed; the texture
  // grows no taller than maxHeight (the renderer's largest).
  AtlasShelves(const ImFontAtlas& atlas, int maxHeight);

  // Adds free rows below the packed ones now, before the renderer first
  // takes the texture, so the first characters added later find room
  // without the texture growing.
  void reserve(ImFontAtlas& atlas, int rows);

  // A free block of w x h texels (top-left corner), below the rows the
  // texture has when they are full; null when it would reach below
  // maxHeight. Only the shelves change: grow() makes the texture as tall.
  std::optional<ImVec2> place(int w, int h);

  // Makes the texture tall enough for every block placed (change.whole
  // when it grew).
  void grow(ImFontAtlas& atlas, TextureChange& change) const;

 private:
  int width_ = 0;
  int maxHeight_ = 0;
  int shelfY_ = 0;
  int shelfHeight_ = 0;
  int x_ = 0;
};

// Adds the requested glyphs (each font's lookup tables rebuilt once); a
// glyph whose data the rasteriser refuses is left out. A character gets
// room at every size asked or at none: when one of its glyphs finds none,
// all of its requests are left out (its fonts draw the replacement mark).
// The atlas's RGBA copy, if any, is dropped: it no longer matches.
TextureChange graftGlyphs(ImFontAtlas& atlas, AtlasShelves& shelves, std::span<const GlyphRequest> requests);

// Frees the atlas's RGBA copy of its texture once the renderer has taken
// it (Dear ImGui makes it again from the one-byte texels when asked): the
// copy is four times the atlas's own texels.
void dropRgbaCopy(ImFontAtlas& atlas);

}  // namespace zorvane::ui
