#include "app/src/ui/text/middle_ellipsis.h"

#include <vector>

#include "app/src/ui/text/utf8_text.h"

namespace zorvane::ui {

std::string shortenInMiddle(std::string_view text, float maxWidth,
                            const std::function<float(std::string_view)>& width) {
  if (width(text) <= maxWidth) return std::string(text);
  const std::vector<std::size_t> bounds = utf8ClusterBounds(text);
  const std::size_t count = bounds.size() - 1;  // characters
  if (count <= 3) return std::string(text);     // "..." would save nothing
  const auto joined = [&](std::size_t kept) {
    const std::size_t tail = kept / 2;
    const std::size_t head = kept - tail;
    std::string out(text.substr(0, bounds[head]));
    out += "...";
    out += text.substr(bounds[count - tail]);
    return out;
  };
  // Widths grow with the characters kept: the most that fit, between 2 and
  // count - 1 (all of them would be the text itself).
  std::size_t fits = 2;
  std::size_t over = count;
  while (over - fits > 1) {
    const std::size_t mid = fits + (over - fits) / 2;
    if (width(joined(mid)) <= maxWidth) {
      fits = mid;
    } else {
      over = mid;
    }
  }
  return joined(fits);
}

}  // namespace zorvane::ui
