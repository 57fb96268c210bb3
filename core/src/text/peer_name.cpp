#include "core/src/text/peer_name.h"

#include <cstdint>

#include "core/src/text/utf8.h"

namespace zorvane::core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string cleanPeerName(std::string_view raw) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < raw.size() && chars < kMaxPeerNameChars) {
    const auto lead = static_cast<uint8_t>(raw[i]);
    // Sequence length and the smallest code point it may carry (anything
    // smaller is an overlong form).
    std::size_t length = 1;
    char32_t cp = lead;
    char32_t minimum = 0;
    if (lead >= 0x80) {
      length = 0;
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
      }
    }
    std::size_t used = 1;
    bool good = length != 0;
    while (good && used < length) {
      if (i + used >= raw.size()) {
        // Unfinished at the very end: a name cut by bytes (beacons are)
        // loses its last character rather than gaining a mark.
        return out;
      }
      const auto next = static_cast<uint8_t>(raw[i + used]);
      if ((next & 0xC0) != 0x80) {
        good = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
      ++used;
    }
    if (good && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
    i += used;
    if (!good) cp = kReplacement;
    if (isControl(cp)) continue;
    appendUtf8(out, cp);
    ++chars;
  }
  return out;
}

}  // namespace zorvane::core
