#include "core/src/clipboard/clipboard_privacy.h"

namespace zorvane::platform {

bool isPrivateClipboardContent(const ClipboardPrivacyFacts& facts) {
  if (facts.excludeMarker) return true;
  if (!facts.canIncludeMarker || !facts.opened) return false;
  // A marker whose value cannot be read says nothing either way; it counts as
  // not private, like content without a marker.
  return facts.canIncludeValue.has_value() && *facts.canIncludeValue == 0;
}

std::optional<uint32_t> markerValue(std::span<const uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

}  // namespace zorvane::platform
