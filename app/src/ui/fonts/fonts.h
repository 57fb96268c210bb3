#pragma once
// The window's typefaces: three faces of Inter embedded in the program
// (Medium as the regular face, SemiBold, Bold) and a monospace face from the
// system's font folder, all in one Dear ImGui font atlas.
//
// Dear ImGui 1.86 draws a font only at the size it was baked at, so every
// (face, size) pair the pages use is baked at load time, at that size times
// the window's content scale; fontAt() finds the baked font of a pair and
// falls back to the nearest baked size of the face for any other size.
// Draw-list text can take any size directly.
//
// Characters: every face is baked with Basic Latin and Latin-1 and the few
// marks the window's own texts use, plus the characters the texts drawn so
// far have used (names, scenes, devices, log lines in any script): the
// widget kit tells each text it draws or measures to noteText(), and
// between frames refreshGlyphs() adds the glyphs of characters a text used
// and the atlas lacked to the atlas as it is (only theirs are baked). Such
// a character comes from the embedded Inter faces (Latin Extended, Greek,
// Cyrillic, ...) or, when Inter lacks it, from the system's fonts
// (IFontFallbackPort: CJK, Arabic, Hebrew, ...), for every face and size;
// a system font's glyphs are baked at a few sizes, each serving the faces'
// sizes just below it. Only a character that no font has, or that no
// longer finds room at all its sizes in a texture as large as the renderer
// takes, is drawn as the replacement mark (at every size). Whole scripts are never baked up front: the atlas holds
// what is in use. Characters above U+FFFF are beyond Dear ImGui's 16-bit
// characters and draw as the replacement mark.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/ui/fonts/atlas_graft.h"
#include "app/src/ui/fonts/font_files.h"
#include "imgui.h"

namespace zorvane::ui {

// The process-wide faces at their base sizes (regular, semibold and bold at
// 14 px, mono at 12.5 px, each times the content scale); none is null after
// loadFonts.
struct Fonts {
  ImFont* regular = nullptr;
  ImFont* semibold = nullptr;
  ImFont* bold = nullptr;
  ImFont* mono = nullptr;
};

Fonts& fonts();

enum class FontFace { Regular, Semibold, Bold, Mono };

// The sizes in unscaled pixels at which a face is baked (ascending).
std::span<const float> bakedSizes(FontFace face);

// The baked font of the face nearest to size (unscaled pixels), the face's
// fallback when it is missing, or null before loadFonts.
ImFont* fontAt(FontFace face, float size);

// The content scale the faces were last baked at (1 before loadFonts).
float bakedScale();

// The largest texture side the renderer takes (its GL_MAX_TEXTURE_SIZE):
// from the next loadFonts the atlas's texture is never wider or taller, nor
// taller than kAssumedMaxTextureSize, however large a texture the renderer
// takes (a taller one would hold characters no window meets, at up to four
// times the memory). Until told (or told a size not above 0), that size.
inline constexpr int kAssumedMaxTextureSize = 8192;
void setMaxTextureSize(int texels);

// The glyph ranges every face is baked with before any text is drawn: Basic
// Latin and Latin-1 (the library's default), plus the en and em dashes, the
// ellipsis and the replacement character that the window's texts use.
const ImWchar* glyphRanges();

// Where the faces come from: the three embedded faces (an empty span means
// the face is missing) and the monospace files to try in order.
struct FontSources {
  std::span<const unsigned char> medium;
  std::span<const unsigned char> semibold;
  std::span<const unsigned char> bold;
  std::vector<std::string> monoPaths;
};

// The embedded faces and this system's monospace files.
FontSources builtinFontSources();

// Clears the current context's atlas and fills it: every face at every size
// of bakedSizes, times contentScale (a scale not above 0 counts as 1), with
// the base ranges and every character noted so far; then the fallbacks (a
// missing regular face becomes the library's own font, semibold falls back
// to regular, bold to semibold, mono to regular); the context's default font
// becomes the regular face. The atlas is built here, so a font that the
// rasteriser refuses is dropped (and falls back) before the first frame
// instead of failing it. The fonts of an earlier load are gone afterwards:
// nothing may keep an ImFont* across a load.
void loadFonts(float contentScale);
void loadFontsFrom(const FontSources& sources, float contentScale);

// A text drawn or measured this frame: its characters that the atlas lacks
// are remembered for the next refreshGlyphs. Cheap for plain ASCII.
void noteText(std::string_view utf8);

// Forgets the characters texts have used, as in a window that has drawn
// nothing yet: the next bake holds the base ranges alone. Faces that hold
// any such character are let go (fonts() is empty until the next
// loadFonts, which bakes afresh, and refreshGlyphs adds nothing to them);
// faces baked with the base ranges alone stay as they are.
void forgetCharactersInUse();

// Between frames (never while a frame is open): when texts have used
// characters the atlas lacks and some font has them, adds their glyphs to
// the current context's atlas as it is, without baking the rest again;
// tells which rows of the atlas's texture changed (or that it grew), which
// the renderer must then upload. Characters no font has are not looked for
// again.
TextureChange refreshGlyphs();

// Adds the first of the NUL-terminated list of paths that holds a font the
// library accepts, at size pixels; null when none does.
ImFont* loadMonoFont(ImGuiIO& io, const char* const* paths, float size);

}  // namespace zorvane::ui
