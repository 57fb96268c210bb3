#include "core/src/text/peer_name.h"

#include "core/src/text/utf8.h"
#include "core/src/text/utf8_decode.h"

namespace zorvane::core {
namespace {

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string cleanPeerName(std::string_view raw) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < raw.size() && chars < kMaxPeerNameChars) {
    const Utf8Char c = decodeUtf8At(raw, i);
    // Unfinished at the very end: a name cut by bytes (beacons are) loses its
    // last character rather than gaining a mark.
    if (c.cutAtEnd) return out;
    i += c.used;
    if (isControl(c.cp)) continue;
    appendUtf8(out, c.cp);
    ++chars;
  }
  return out;
}

}  // namespace zorvane::core
