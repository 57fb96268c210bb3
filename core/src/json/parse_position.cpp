/*
 * Turns a parse error's byte offset into a 1-based line and a column counted in characters, by
 * scanning the text up to that offset.
 */
#include "core/src/json/parse_position.h"

#include <algorithm>
#include <cstddef>

namespace zorvane::json {

std::string parsePosition(std::string_view text, const ParseError& error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // An offset past the end is capped, so the position reported is then the end of the text.
  const std::size_t end = std::min(error.offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      // A continuation byte belongs to the character before it.
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace zorvane::json
