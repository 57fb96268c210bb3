#pragma once
// Small builders for the clipboard tests: pixel layouts by name and RGBA
// items from their pixels.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/src/clipboard/clip_port.h"
#include "core/src/clipboard/rgba_image.h"
#include "zorvane/core/clipboard.h"

namespace zorvane::testing {

// A layout from its masks, with the shifts every producer derives from them.
inline platform::ClipImageSpec imageSpec(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                         uint32_t bytesPerRow, uint32_t red, uint32_t green, uint32_t blue,
                                         uint32_t alpha) {
  platform::ClipImageSpec s;
  s.width = width;
  s.height = height;
  s.bitsPerPixel = bitsPerPixel;
  s.bytesPerRow = bytesPerRow;
  s.redMask = red;
  s.greenMask = green;
  s.blueMask = blue;
  s.alphaMask = alpha;
  s.redShift = platform::maskShift(red);
  s.greenShift = platform::maskShift(green);
  s.blueShift = platform::maskShift(blue);
  s.alphaShift = platform::maskShift(alpha);
  return s;
}

// 32-bit B, G, R, A in memory: CF_DIBV5's usual layout.
inline platform::ClipImageSpec bgra32(uint32_t width, uint32_t height, bool alpha = true) {
  return imageSpec(width, height, 32, 4 * width, 0x00FF0000, 0x0000FF00, 0x000000FF, alpha ? 0xFF000000 : 0);
}

inline std::vector<uint8_t> le32(uint32_t width_or_height) {
  return {static_cast<uint8_t>(width_or_height), static_cast<uint8_t>(width_or_height >> 8),
          static_cast<uint8_t>(width_or_height >> 16), static_cast<uint8_t>(width_or_height >> 24)};
}

// An RGBA item: the header, then the given pixel bytes as they stand.
inline core::ClipboardItem rgbaItem(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
  core::ClipboardItem item;
  item.mime = std::string(core::kClipboardImageMime);
  item.data = le32(width);
  const std::vector<uint8_t> h = le32(height);
  item.data.insert(item.data.end(), h.begin(), h.end());
  item.data.insert(item.data.end(), pixels.begin(), pixels.end());
  return item;
}

inline core::ClipboardItem textItem(const std::string& text) {
  return core::ClipboardItem{std::string(core::kClipboardTextMime), std::vector<uint8_t>(text.begin(), text.end())};
}

// A solid image: every pixel the same four bytes.
inline std::vector<uint8_t> repeatPixel(std::initializer_list<uint8_t> pixel, uint64_t count) {
  std::vector<uint8_t> out;
  out.reserve(pixel.size() * count);
  for (uint64_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

}  // namespace zorvane::testing
