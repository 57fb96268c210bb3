#pragma once
// The clipboard port: the few things the clipboard backend asks of the
// system clipboard, in the shape of a small clipboard library (text in and
// out, images in and out as raw pixels with their layout). No decisions live
// here: the privacy filter, the size checks and the RGBA conversion are the
// backend's (clip_clipboard.h).
//
// Does:
//   - text as UTF-8 (the Win32 side keeps it as UTF-16 on the clipboard);
//   - images as pixels with bits per pixel, bytes per row and channel masks
//     (the Win32 side reads CF_DIBV5 or CF_DIB and writes both);
//   - lets the caller see an image's layout before its pixels are copied;
//   - writes only while the change counter still reads what the caller last
//     saw, checked while the clipboard is held for the write, and tells the
//     counter the write left.
// Not yet: other formats (HTML, files, PNG).
//
// Implementations: platform/win/clipboard/clip_port.cpp (Win32),
// platform/sim/clipboard/clip_port.cpp (simulated clipboard).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::platform {

// An image's pixel layout. A pixel is bitsPerPixel / 8 bytes read as a
// little-endian number; a channel is (pixel AND mask) >> shift. Rows are row
// 0 first, each starting bytesPerRow after the one before.
struct ClipImageSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t bytesPerRow = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  uint32_t alphaMask = 0;
  uint32_t redShift = 0;
  uint32_t greenShift = 0;
  uint32_t blueShift = 0;
  uint32_t alphaShift = 0;

  bool operator==(const ClipImageSpec&) const = default;
};

struct ClipImage {
  ClipImageSpec spec;
  std::vector<uint8_t> data;  // at least the bytes the spec's rows cover
};

// Sees an image's layout before any pixel is copied; false leaves it unread.
using ClipImageFilter = std::function<bool(const ClipImageSpec&)>;

class IClipPort {
 public:
  virtual ~IClipPort() = default;

  virtual bool hasText() = 0;
  virtual bool hasImage() = 0;
  // Nothing when the clipboard cannot be opened or holds no text.
  [[nodiscard]] virtual std::optional<std::string> getText() = 0;
  // Nothing when there is no image, it cannot be read, or filter refused it.
  [[nodiscard]] virtual std::optional<ClipImage> getImage(const ClipImageFilter& filter) = 0;
  // Each replaces the whole clipboard content; false when the system refused,
  // or when `unchangedSince` is given and the system's change counter no
  // longer reads it once the port holds the clipboard (nothing is changed
  // then: a copy made since stays).
  [[nodiscard]] virtual bool setText(std::string_view utf8, std::optional<uint64_t> unchangedSince) = 0;
  [[nodiscard]] virtual bool setImage(const ClipImageSpec& spec, std::span<const uint8_t> pixels,
                                      std::optional<uint64_t> unchangedSince) = 0;
  // The change counter as the last successful set left it, told apart from a
  // change another program made right after it as surely as the system
  // allows; 0 before any, or when the port cannot tell.
  virtual uint64_t writtenSequence() = 0;
};

}  // namespace zorvane::platform
