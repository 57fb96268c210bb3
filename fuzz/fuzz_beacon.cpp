// Beacon datagrams come from anyone on the LAN: parsing must never crash,
// and what it accepts must be a well-formed candidate. Any bytes used as a
// display name must survive the trip through a beacon, sanitised.
//
// A name is cleaned where it arrives: at most 64 characters of valid UTF-8
// without control characters, a malformed byte marked with U+FFFD (3 bytes).
// So a name may be longer in bytes than the 64 bytes a beacon carries, but
// never longer than 3 bytes for each byte it came from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/discovery/beacon_discovery.h"

using zorvane::core::BeaconDiscovery;

namespace {
const std::string kSelf = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";
// "ZVB1|", the id, '|', at least one port digit and '|'.
constexpr std::size_t kLeastOverhead = 5 + 32 + 1 + 1 + 1;
constexpr std::size_t kMostCharacters = 64;

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF):
// the number of code points, or nothing when the text is not valid.
std::optional<std::size_t> codePoints(std::string_view text, bool allowControls) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (!allowControls && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return std::nullopt;
    i += length;
  }
  return count;
}

// What every name taken from a beacon must be. (The name is the rest of the
// datagram, so one from another program may hold '|'.)
bool cleanName(const std::string& name) {
  const std::optional<std::size_t> chars = codePoints(name, false);
  return chars && *chars <= kMostCharacters;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto c = BeaconDiscovery::parseBeacon(text, "192.168.1.30", kSelf)) {
    if (c->id.size() != 32 || c->id == kSelf || c->port == 0 || c->address != "192.168.1.30" ||
        c->source != "beacon" || size < kLeastOverhead || c->name.size() > 3 * (size - kLeastOverhead) ||
        !cleanName(c->name)) {
      std::abort();
    }
  }
  if (BeaconDiscovery::parseBeacon(text, "8.8.8.8", kSelf)) std::abort();

  const std::string beacon = BeaconDiscovery::buildBeacon(kOther, 47803, text);
  auto back = BeaconDiscovery::parseBeacon(beacon, "10.0.0.1", kSelf);
  // The name field is 64 bytes at most: "ZVB1|", 32, '|', "47803", '|', 64.
  if (!back || back->id != kOther || back->port != 47803 || !cleanName(back->name) ||
      back->name.find('|') != std::string::npos ||
      beacon.size() > 5 + 32 + 1 + 5 + 1 + 64) {
    std::abort();
  }
  // A name that is already clean and fits the beacon arrives as it was sent
  // ('|' separates fields, so it travels as '/').
  if (size <= 64 && codePoints(text, false)) {
    std::string expected(text);
    for (char& ch : expected) {
      if (ch == '|') ch = '/';
    }
    if (back->name != expected) std::abort();
  }
  return 0;
}
