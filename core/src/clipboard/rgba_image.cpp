/*
 * Converts images described by a mask-and-shift layout into the RGBA clipboard item, and checks
 * such items when they are read back. The item is an 8-byte little-endian width and height
 * followed by unpadded R, G, B, A bytes. checkReadableImage and imageDataBytes bound every size
 * before imageToRgbaItem allocates. convertPixels then reads each pixel once and scales each
 * channel through a Channel prepared once per image. writeDib uses the same convertPixels for its
 * B, G, R, A bottom-up rows.
 */
#include "core/src/clipboard/rgba_image.h"

#include <bit>
#include <new>
#include <string>

namespace zorvane::platform {
namespace {

std::string sideText(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Callers keep `bytes` at 8 or fewer, so every shift stays below 64.
uint64_t readLittleEndian(const uint8_t* p, uint32_t bytes) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

// One channel's mask and shift prepared once per image, so the pixel loop
// reads each pixel once and divides only for channels that are not 8 bits.
struct Channel {
  uint64_t mask = 0;
  uint32_t shift = 0;
  uint64_t max = 0;  // mask >> shift; 0 counts as 1

  // The shift < 64 guard keeps the shift defined for any given shift. max is the largest raw
  // value, so mask 0x7C00 with shift 10 gives 31.
  Channel(uint32_t m, uint32_t s) : mask(m), shift(s) { max = s < 64 ? mask >> s : 0; }

  // Scales the raw field by raw x 255 / max, rounding down. In a 5-bit field, 16 gives 4080 / 31 =
  // 131 and 31 gives 255.
  uint8_t from(uint64_t pixel) const {
    if (mask == 0) return 255;
    const uint64_t raw = shift < 64 ? (pixel & mask) >> shift : 0;
    if (max == 255) return static_cast<uint8_t>(raw);
    // raw <= max because (pixel AND mask) <= mask, so the result is <= 255.
    return static_cast<uint8_t>(raw * 255 / (max == 0 ? 1 : max));
  }
};

}  // namespace

uint8_t channelTo8Bit(const uint8_t* pixel, uint32_t bitsPerPixel, uint32_t mask, uint32_t shift) {
  if (mask == 0) return 255;
  // The pixel size is capped at 8 bytes, the most a uint64_t holds; 24 bits reads 3 bytes.
  const uint32_t bytes = bitsPerPixel / 8 > 8 ? 8 : bitsPerPixel / 8;
  return Channel(mask, shift).from(readLittleEndian(pixel, bytes));
}

// countr_zero of a nonzero mask is its lowest set bit, so 0xFF00 gives 8.
uint32_t maskShift(uint32_t mask) { return mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask)); }

core::Result<uint64_t> rgbaItemSize(uint32_t width, uint32_t height) {
  // The range check comes first: with both sides at 2^31, 4 x width x height
  // is 2^64 and wraps to 0 even in 64 bits.
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    return core::fail("image of " + sideText(width, height) + " pixels is outside 1 to " +
                      std::to_string(kMaxImageSide) + " each way");
  }
  // Example: 2 x 3 pixels give 8 + 4 x 6 = 32 bytes.
  return kRgbaHeaderBytes + 4 * static_cast<uint64_t>(width) * height;
}

core::Status checkReadableImage(const ClipImageSpec& spec, uint64_t maxItemBytes) {
  const uint32_t bpp = spec.bitsPerPixel;
  // Whole bytes from 3 to 8 a pixel are the only depths accepted, because convertPixels fetches
  // each pixel as one little-endian value of up to 64 bits.
  if (bpp < 24 || bpp > 64 || bpp % 8 != 0) {
    return core::fail("image with " + std::to_string(bpp) +
                      " bits per pixel is not read (24 to 64 in whole bytes are)");
  }
  const core::Result<uint64_t> itemBytes = rgbaItemSize(spec.width, spec.height);
  if (!itemBytes) return core::fail(itemBytes.error());
  if (*itemBytes > maxItemBytes) {
    return core::fail("image of " + sideText(spec.width, spec.height) + " pixels needs " +
                      std::to_string(*itemBytes) + " bytes, more than the limit of " +
                      std::to_string(maxItemBytes));
  }
  // Rows may be padded but not short. Ten pixels of 3 bytes need 30 bytes, so a stride of 32
  // passes and a stride of 28 fails.
  const uint64_t rowBytes = static_cast<uint64_t>(spec.width) * (bpp / 8);
  if (spec.bytesPerRow < rowBytes) {
    return core::fail("image rows of " + std::to_string(spec.bytesPerRow) + " bytes are shorter than " +
                      std::to_string(spec.width) + " pixels of " + std::to_string(bpp / 8) + " bytes");
  }
  return core::success();
}

core::Result<core::ClipboardItem> imageToRgbaItem(const ClipImageSpec& spec, std::span<const uint8_t> data,
                                                 uint64_t maxItemBytes) {
  if (core::Status readable = checkReadableImage(spec, maxItemBytes); !readable) {
    return core::fail(readable.error());
  }
  // The last row needs to hold only its pixels, not its padding.
  const uint64_t needed = imageDataBytes(spec);
  if (data.size() < needed) {
    return core::fail("image data of " + std::to_string(data.size()) + " bytes ends before its last row (" +
                      std::to_string(needed) + " bytes)");
  }

  core::ClipboardItem item;
  try {
    item.mime = std::string(core::kClipboardImageMime);
    // This dereference cannot meet a failure, since checkReadableImage has already accepted these
    // sides.
    item.data.resize(*rgbaItemSize(spec.width, spec.height));
  } catch (const std::bad_alloc&) {
    return core::fail("not enough memory for an image of " + sideText(spec.width, spec.height) + " pixels");
  }
  uint8_t* out = item.data.data();
  // Width, then height, each as 4 little-endian bytes, in the order parseRgbaItem reads them back.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(spec.width >> (8 * i));
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(spec.height >> (8 * i));
  out += kRgbaHeaderBytes;

  // Rows stay top first, in R, G, B, A order.
  convertPixels(spec, data.data(), out, kRgbaOrder, false);
  return item;
}

// Example: a height of 2, a stride of 32 and a width of 10 at 24 bits give 1 x 32 + 10 x 3 = 62
// bytes.
uint64_t imageDataBytes(const ClipImageSpec& spec) {
  // Sides are at most 2^14 and strides below 2^32, so this fits in 64 bits.
  return static_cast<uint64_t>(spec.height - 1) * spec.bytesPerRow +
         static_cast<uint64_t>(spec.width) * (spec.bitsPerPixel / 8);
}

void convertPixels(const ClipImageSpec& spec, const uint8_t* data, uint8_t* out, ByteOrder order, bool bottomUp) {
  const uint32_t pixelBytes = spec.bitsPerPixel / 8;
  const uint64_t outRowBytes = 4 * static_cast<uint64_t>(spec.width);
  const Channel red(spec.redMask, spec.redShift);
  const Channel green(spec.greenMask, spec.greenShift);
  const Channel blue(spec.blueMask, spec.blueShift);
  const Channel alpha(spec.alphaMask, spec.alphaShift);
  for (uint32_t r = 0; r < spec.height; ++r) {
    // Input rows are found by stride, while output rows are packed at 4 x width bytes. bottomUp
    // flips only the output row index.
    const uint8_t* in = data + static_cast<uint64_t>(r) * spec.bytesPerRow;
    uint8_t* o = out + (bottomUp ? spec.height - 1 - r : r) * outRowBytes;
    for (uint32_t c = 0; c < spec.width; ++c) {
      // Every channel comes from one little-endian read of the whole pixel, so a mask may span
      // bytes.
      const uint64_t pixel = readLittleEndian(in, pixelBytes);
      o[order.red] = red.from(pixel);
      o[order.green] = green.from(pixel);
      o[order.blue] = blue.from(pixel);
      o[order.alpha] = alpha.from(pixel);
      in += pixelBytes;
      o += 4;
    }
  }
}

core::Result<RgbaView> parseRgbaItem(std::span<const uint8_t> data) {
  if (data.size() < kRgbaHeaderBytes) {
    return core::fail("image item of " + std::to_string(data.size()) + " bytes is shorter than its " +
                      std::to_string(kRgbaHeaderBytes) + "-byte header");
  }
  RgbaView view;
  view.width = static_cast<uint32_t>(readLittleEndian(data.data(), 4));
  view.height = static_cast<uint32_t>(readLittleEndian(data.data() + 4, 4));
  const core::Result<uint64_t> expected = rgbaItemSize(view.width, view.height);
  if (!expected) return core::fail(expected.error());
  // The size must match exactly, so trailing bytes are refused as well as short data.
  if (data.size() != *expected) {
    return core::fail("image item of " + std::to_string(data.size()) + " bytes does not match " +
                      sideText(view.width, view.height) + " pixels (" + std::to_string(*expected) + " bytes)");
  }
  // The view points into `data` without copying, so it is usable only while `data` is.
  view.pixels = data.subspan(kRgbaHeaderBytes);
  return view;
}

// Masks apply to the pixel read little-endian, so 0xFF means the first byte is red. Passing this
// layout to convertPixels with kRgbaOrder copies the bytes through unchanged.
ClipImageSpec rgbaSpec(uint32_t width, uint32_t height) {
  ClipImageSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitsPerPixel = 32;
  spec.bytesPerRow = 4 * width;
  spec.redMask = 0x000000FF;
  spec.greenMask = 0x0000FF00;
  spec.blueMask = 0x00FF0000;
  spec.alphaMask = 0xFF000000;
  spec.redShift = 0;
  spec.greenShift = 8;
  spec.blueShift = 16;
  spec.alphaShift = 24;
  return spec;
}

}  // namespace zorvane::platform
