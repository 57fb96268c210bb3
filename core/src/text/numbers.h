#pragma once
// Number texts read the way older peers and stored files wrote them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvane::core {

// A port as atoi would read it and a 16-bit field would keep it: leading
// white space, one sign, then digits up to the first other character; no
// digits gives 0, and the value is taken modulo 2^16 without ever
// overflowing. Beacons and stored addresses were written by peers that read
// them this way, so "47803x" and " +47803" must keep meaning 47803.
uint16_t portFromText(std::string_view text);

// Pairs of hex digits of either case into bytes; ASCII white space anywhere
// is skipped. Any other character, or an odd digit count, gives nothing.
std::optional<std::vector<uint8_t>> hexBytesFromText(std::string_view text);

}  // namespace zorvane::core
