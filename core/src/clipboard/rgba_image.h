#pragma once
// Images between the clipboard's pixel layouts and the RGBA item
// ("image/x-zorvane-rgba", zorvane/core/clipboard.h). Every size is checked
// before anything is allocated or read: the layouts come from other programs.

#include <cstdint>
#include <span>

#include "core/src/clipboard/clip_port.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/result.h"

namespace zorvane::platform {

// Largest width and height read or written, either way.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kRgbaHeaderBytes = 8;

// One channel of the pixel at `pixel` (bitsPerPixel / 8 bytes, at most 8,
// little-endian) scaled to 0..255. A zero mask gives 255, so an image without
// an alpha mask reads as opaque. Computed in 64 bits: a 32-bit channel times
// 255 does not fit in 32.
uint8_t channelTo8Bit(const uint8_t* pixel, uint32_t bitsPerPixel, uint32_t mask, uint32_t shift);

// The lowest set bit of mask, 0 for 0: the shift that goes with a mask.
uint32_t maskShift(uint32_t mask);

// 8 + 4 x width x height: the size of the RGBA item of such an image; fails
// unless width and height are both 1 to kMaxImageSide.
core::Result<uint64_t> rgbaItemSize(uint32_t width, uint32_t height);

// Whether an image with this layout is read at all: 24 to 64 bits per pixel
// in whole bytes, sides of 1 to kMaxImageSide, rows long enough for their
// pixels, and an RGBA item of at most maxItemBytes. Looks at no pixel.
core::Status checkReadableImage(const ClipImageSpec& spec, uint64_t maxItemBytes);

// The RGBA item of an image whose rows are in `data`; fails with the reason
// when checkReadableImage does, when data ends before the last row's last
// pixel, or when there is no memory for the item.
core::Result<core::ClipboardItem> imageToRgbaItem(const ClipImageSpec& spec, std::span<const uint8_t> data,
                                                 uint64_t maxItemBytes);

// Where each channel goes within a 4-byte output pixel.
struct ByteOrder {
  uint8_t red, green, blue, alpha;
};
inline constexpr ByteOrder kRgbaOrder{0, 1, 2, 3};
inline constexpr ByteOrder kBgraOrder{2, 1, 0, 3};

// Converts an image that checkReadableImage accepted, with `data` covering
// its rows, to 4 bytes a pixel with no row padding at `out`; bottomUp writes
// the image's row 0 last. The caller has checked every size.
void convertPixels(const ClipImageSpec& spec, const uint8_t* data, uint8_t* out, ByteOrder order, bool bottomUp);

// The bytes the rows of an image take: (height - 1) x bytesPerRow + width x
// bytes per pixel; only for a spec that checkReadableImage accepted.
uint64_t imageDataBytes(const ClipImageSpec& spec);

// The pixel part of a valid RGBA item's data.
struct RgbaView {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> pixels;  // width x height x 4 bytes
};

// Checks an RGBA item's data: a header, sides of 1 to kMaxImageSide, and
// exactly 8 + 4 x width x height bytes.
core::Result<RgbaView> parseRgbaItem(std::span<const uint8_t> data);

// The layout of RGBA pixels: 32 bits, R in the first byte, A in the last.
ClipImageSpec rgbaSpec(uint32_t width, uint32_t height);

}  // namespace zorvane::platform
