// What the font benchmarks share: whether this system has a font for a
// character (found as the window finds one its atlas lacks), and the UTF-8
// of the characters they draw.
#pragma once

#include <string>
#include <vector>

#include "app/src/ui/fonts/font_fallback_port.h"
#include "app/src/ui/fonts/font_files.h"

namespace zorvane::bench {

inline bool haveFontFor(char32_t c) {
  for (const ui::FontFile& file : ui::makeFontFallbackPort()->fontsFor(c)) {
    const std::vector<unsigned char>* bytes = ui::fontFileBytes(file.path, file.index);
    if (bytes != nullptr && ui::fontHasGlyph(*bytes, file.index, c)) return true;
  }
  return false;
}

// Three bytes: the benchmarks draw only characters from U+0800 to U+FFFF.
inline std::string utf8Of(char32_t c) {
  std::string text;
  text += static_cast<char>(0xE0 | (c >> 12));
  text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  text += static_cast<char>(0x80 | (c & 0x3F));
  return text;
}

}  // namespace zorvane::bench
