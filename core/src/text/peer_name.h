#pragma once
// A peer's display name as this computer keeps, shows and logs it, from
// whatever a peer sent (Hello, beacons) or an older peers.json holds: at most
// 64 characters, cut between characters, without control characters, and
// valid UTF-8. Another computer's name is outside input: unbounded, it grew
// peers.json and every log line that names the peer.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvane::core {

inline constexpr std::size_t kMaxPeerNameChars = 64;

// Control characters (U+0000..U+001F, U+007F..U+009F) are dropped; a
// malformed UTF-8 sequence becomes U+FFFD, except an unfinished one at the
// very end (what a cut by bytes leaves), which is dropped; the first 64
// characters that remain are kept.
std::string cleanPeerName(std::string_view raw);

}  // namespace zorvane::core
