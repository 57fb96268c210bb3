#pragma once
// Shortening a text in its middle: keys and ids that share a long start
// differ at their end, and a text shortened at its end would make them all
// read the same.

#include <functional>
#include <string>
#include <string_view>

namespace zorvane::ui {

// text as it stands when width(text) <= maxWidth; else its start, "..." and
// its end, as many whole characters (utf8ClusterBounds) as fit maxWidth, the
// end getting half of them (the start the odd one). At least one character
// of each side is kept, so a room too narrow for that gets the first
// character, "..." and the last one, wider than the room; a text of three
// characters or fewer stays whole.
std::string shortenInMiddle(std::string_view text, float maxWidth,
                            const std::function<float(std::string_view)>& width);

}  // namespace zorvane::ui
