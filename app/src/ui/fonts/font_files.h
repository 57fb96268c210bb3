#pragma once
// Font data as the window's atlas takes it: a structural check before
// anything reaches the rasteriser, whether a face has a character, and font
// files read once and kept for the process's life (the atlas reads glyphs
// from them every time it is baked again, so they must outlive it; one copy
// serves every size of every face they are merged into).

#include <span>
#include <string>
#include <vector>

#include "imgui.h"

namespace zorvane::ui {

// A cheap structural check of TrueType/OpenType data, or of the face at
// index of a collection (.ttc): header, table directory in bounds, the
// tables the rasteriser needs. The rasteriser aborts the process on data
// that is not a font, so nothing reaches it without passing this.
bool looksLikeFontData(std::span<const unsigned char> data, int index = 0);

// Whether the face at index maps the character to a glyph. Only for data
// that passed looksLikeFontData.
bool fontHasGlyph(std::span<const unsigned char> data, int index, char32_t character);

// The bytes of a font file (the path in UTF-8) whose face at index looks
// like a font, read on first use and kept until the process ends; null when
// the file cannot be read, is larger than any font, or is not a font.
const std::vector<unsigned char>* fontFileBytes(const std::string& path, int index = 0);

// Adds a font over data the program keeps for the process's life (embedded,
// or read by fontFileBytes) at size physical pixels; the atlas reads it in
// place and never frees it. Dear ImGui 1.86 copies data it does not own
// into every config it is given (a 20 MB CJK collection merged into 28
// sizes would take 560 MB and as many copies each bake), so it is handed
// over as owned, which is not copied, and the stored config is then marked
// as not owning it. Null when the atlas refused it.
ImFont* addKeptFontData(ImFontAtlas& atlas, std::span<const unsigned char> data, float size, ImFontConfig cfg,
                        const ImWchar* ranges);

}  // namespace zorvane::ui
