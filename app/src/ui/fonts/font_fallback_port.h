#pragma once
// Where the window finds the characters its own faces lack (CJK, Arabic,
// Hebrew, Thai, ...): the system's font files that hold a character.
//
// Does:
//   [X] name, best first, the font files that may hold a character
//       (Windows: the fonts Windows ships for its script, by a table of
//       files in the Windows font folder; Linux: fontconfig's choice for a
//       sans-serif face with that character)
// Not:
//   [ ] read the files or check them: the font code above reads each file
//       once, checks that it is a font and that it has the character, and
//       takes the first that does
//   [ ] bake anything: the atlas is built above this port

#include <memory>
#include <string>
#include <vector>

namespace zorvane::ui {

// One face of a font file (index: the face in a collection, .ttc).
struct FontFile {
  std::string path;
  int index = 0;
  bool operator==(const FontFile&) const = default;
  auto operator<=>(const FontFile&) const = default;
};

class IFontFallbackPort {
 public:
  virtual ~IFontFallbackPort() = default;
  // Font files that may hold the character, best first; empty when the
  // system names none.
  virtual std::vector<FontFile> fontsFor(char32_t character) = 0;
};

std::unique_ptr<IFontFallbackPort> makeFontFallbackPort();

}  // namespace zorvane::ui
