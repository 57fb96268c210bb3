/*
 * Reads and writes packed DIBs, the little-endian bitmap layout of the Windows clipboard.
 * parseDibLayout checks a header and works out the row stride, the colour masks and where the
 * pixels start, and it proves that every row lies inside the buffer. copyDibPixels uses that
 * layout to copy the rows into a ClipImage with the top row first, and it checks the bounds again.
 * writeDib turns any readable image into a 32-bit bottom-up DIB through convertPixels. Every size
 * is computed with an overflow-checked multiply-add.
 */
#include "core/src/clipboard/dib.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "core/src/clipboard/rgba_image.h"

namespace zorvane::platform {
namespace {

// Header sizes: BITMAPINFOHEADER, the two undocumented-but-common V2 and V3
// headers (masks inside the header), BITMAPV4HEADER, BITMAPV5HEADER.
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kV2Header = 52;
constexpr uint32_t kV3Header = 56;
constexpr uint32_t kV4Header = 108;
constexpr uint32_t kV5Header = 124;

// These are the compression codes of the field at offset 16; a DIB with any other code is refused.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
// This value goes into the V5 header's rendering intent field at offset 108.
constexpr uint32_t kLcsGmImages = 4;

// Reads a little-endian value at `at`; span indexing here is unchecked, so callers must already
// have checked that the bytes lie inside `b`.
uint32_t u32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t u16(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// These are little-endian writes into the header that writeDib has already sized and zeroed.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// a x b + c, or nothing when it does not fit in 64 bits.
bool mulAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t* out) {
  uint64_t product = 0;
  // The GCC/Clang overflow builtins report whether the exact result fits, so a wrapped value is
  // never passed on.
  if (__builtin_mul_overflow(a, b, &product)) return false;
  return !__builtin_add_overflow(product, c, out);
}

// Each shift is the mask's lowest set bit, so 0x03E0 gives 5; a zero mask gets shift 0, and the
// channel then reads as 255.
void setMasks(ClipImageSpec& spec, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  spec.redMask = red;
  spec.greenMask = green;
  spec.blueMask = blue;
  spec.alphaMask = alpha;
  spec.redShift = maskShift(red);
  spec.greenShift = maskShift(green);
  spec.blueShift = maskShift(blue);
  spec.alphaShift = maskShift(alpha);
}

}  // namespace

core::Result<DibLayout> parseDibLayout(std::span<const uint8_t> dib) {
  // The first 40 bytes are read before the header kind is known, so any shorter buffer is refused
  // before that.
  if (dib.size() < kInfoHeader) {
    return core::fail("DIB of " + std::to_string(dib.size()) + " bytes is shorter than its header");
  }
  const uint32_t headerSize = u32(dib, 0);
  if (headerSize != kInfoHeader && headerSize != kV2Header && headerSize != kV3Header &&
      headerSize != kV4Header && headerSize != kV5Header) {
    return core::fail("DIB header of " + std::to_string(headerSize) + " bytes is not a known kind");
  }
  // A longer header must be whole as well, because the V2 to V5 masks are read from inside it.
  if (dib.size() < headerSize) {
    return core::fail("DIB of " + std::to_string(dib.size()) + " bytes is shorter than its header");
  }
  const auto width = static_cast<int32_t>(u32(dib, 4));
  const auto height = static_cast<int32_t>(u32(dib, 8));
  const uint16_t bitCount = u16(dib, 14);
  const uint32_t compression = u32(dib, 16);
  const uint32_t colorsUsed = u32(dib, 32);
  // A negative height marks top-down rows. INT32_MIN is refused because its magnitude has no int32
  // value, so it could not be negated on the next lines.
  if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) {
    return core::fail("DIB of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }

  DibLayout layout;
  ClipImageSpec& spec = layout.spec;
  spec.width = static_cast<uint32_t>(width);
  spec.height = static_cast<uint32_t>(height < 0 ? -height : height);
  spec.bitsPerPixel = bitCount;
  // Only the sign carries the row direction; spec.height keeps the magnitude.
  layout.bottomUp = height > 0;

  uint64_t masksAfterHeader = 0;
  // Without bit fields the masks are the fixed defaults: 5-5-5 for 16 bits, and blue, green, red
  // in the low bytes for 24 and 32 bits, with no alpha.
  if (compression == kBiRgb) {
    if (bitCount == 16) {
      setMasks(spec, 0x7C00, 0x03E0, 0x001F, 0);
    } else if (bitCount == 24 || bitCount == 32) {
      setMasks(spec, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    } else {
      return core::fail("DIB with " + std::to_string(bitCount) + " bits per pixel is not read");
    }
  } else if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    if (bitCount != 16 && bitCount != 32) {
      return core::fail("DIB bit fields with " + std::to_string(bitCount) + " bits per pixel");
    }
    // A 40-byte header is followed by the masks; longer headers hold them,
    // the alpha mask from the 56-byte kind on.
    const bool withAlpha = headerSize == kInfoHeader ? compression == kBiAlphaBitfields : headerSize >= kV3Header;
    // The masks always start right after the first 40 bytes, whether they sit inside a longer
    // header or follow a short one.
    const std::size_t at = kInfoHeader;
    if (headerSize == kInfoHeader) {
      // Only a 40-byte header puts mask bytes outside the header: three masks, or four with
      // BI_ALPHABITFIELDS. These bytes count towards the pixel offset below.
      masksAfterHeader = compression == kBiAlphaBitfields ? 16 : 12;
      if (dib.size() < kInfoHeader + masksAfterHeader) {
        return core::fail("DIB of " + std::to_string(dib.size()) + " bytes ends inside its colour masks");
      }
    }
    setMasks(spec, u32(dib, at), u32(dib, at + 4), u32(dib, at + 8), withAlpha ? u32(dib, at + 12) : 0);
  } else {
    return core::fail("DIB compression " + std::to_string(compression) + " is not read");
  }

  uint64_t stride = 0;
  // The pixels follow the header, any masks after it and colorsUsed colour-table entries of 4
  // bytes each. For example, BI_BITFIELDS after a 40-byte header with no table gives 0 x 4 + 40 +
  // 12 = 52.
  uint64_t pixelOffset = 0;
  uint64_t end = 0;
  // Rows are padded to whole 32-bit words.
  if (!mulAdd(spec.width, spec.bitsPerPixel, 31, &stride) ||
      !mulAdd(colorsUsed, 4, headerSize + masksAfterHeader, &pixelOffset)) {
    return core::fail("DIB sizes overflow");
  }
  // Example: a width of 3 at 24 bits gives 3 x 24 + 31 = 103, and 103 / 32 = 3 words, which x 4 =
  // 12 bytes a row.
  stride = stride / 32 * 4;
  // The stride must fit the 32-bit bytesPerRow, and the end of the last row must fit in 64 bits
  // before it is compared with the buffer size.
  if (stride > std::numeric_limits<uint32_t>::max() || !mulAdd(stride, spec.height, pixelOffset, &end)) {
    return core::fail("DIB sizes overflow");
  }
  if (end > dib.size()) {
    return core::fail("DIB of " + std::to_string(dib.size()) + " bytes ends before its last row (" +
                      std::to_string(end) + " bytes)");
  }
  // This narrowing is exact because of the stride check above.
  spec.bytesPerRow = static_cast<uint32_t>(stride);
  layout.pixelOffset = pixelOffset;
  return layout;
}

// Checks the layout's rows against `dib` itself, so a layout paired with a shorter buffer fails
// here instead of being read past its end.
core::Result<ClipImage> copyDibPixels(std::span<const uint8_t> dib, const DibLayout& layout) {
  const ClipImageSpec& spec = layout.spec;
  const uint64_t rowBytes = spec.bytesPerRow;
  uint64_t end = 0;
  if (!mulAdd(rowBytes, spec.height, layout.pixelOffset, &end) || end > dib.size()) {
    return core::fail("DIB ends before its last row");
  }
  ClipImage image;
  image.spec = spec;
  // A failed allocation becomes a failed result rather than an exception leaving this function.
  try {
    image.data.resize(rowBytes * spec.height);
  } catch (const std::bad_alloc&) {
    return core::fail("not enough memory for a DIB of " + std::to_string(end) + " bytes");
  }
  // Zero-byte rows leave nothing to copy.
  if (rowBytes == 0) return image;
  const uint8_t* pixels = dib.data() + layout.pixelOffset;
  // Top-down rows are already in port order, so a single copy moves all of them.
  if (!layout.bottomUp) {
    std::memcpy(image.data.data(), pixels, rowBytes * spec.height);
    return image;
  }
  // Bottom-up rows are reversed: output row r comes from stored row height - 1 - r, so with 3
  // rows, output row 0 is stored row 2.
  for (uint32_t r = 0; r < spec.height; ++r) {
    std::memcpy(image.data.data() + r * rowBytes, pixels + (spec.height - 1 - r) * rowBytes, rowBytes);
  }
  return image;
}

core::Result<std::vector<uint8_t>> writeDib(const ClipImageSpec& spec, std::span<const uint8_t> pixels,
                                            DibHeader header) {
  // The pixels must be in a layout that converts. No item-size limit is set, so only the checks on
  // depth, sides and rows apply.
  if (core::Status readable = checkReadableImage(spec, std::numeric_limits<uint64_t>::max()); !readable) {
    return core::fail(readable.error());
  }
  if (pixels.size() < imageDataBytes(spec)) {
    return core::fail("image data of " + std::to_string(pixels.size()) + " bytes ends before its last row (" +
                      std::to_string(imageDataBytes(spec)) + " bytes)");
  }
  // Only the V5 header carries masks and a colour space. The info header is BI_RGB, whose fourth
  // byte readers treat as unused, although alpha is still written there.
  const uint32_t headerSize = header == DibHeader::v5 ? kV5Header : kInfoHeader;
  const uint64_t imageBytes = 4 * static_cast<uint64_t>(spec.width) * spec.height;  // at most 2^30
  std::vector<uint8_t> dib;
  try {
    // The zero fill leaves at 0 every header field not set below, such as resolution and colour
    // counts.
    dib.assign(headerSize + imageBytes, 0);
  } catch (const std::bad_alloc&) {
    return core::fail("not enough memory for a DIB of " + std::to_string(headerSize + imageBytes) + " bytes");
  }
  uint8_t* h = dib.data();
  put32(h + 0, headerSize);
  put32(h + 4, spec.width);
  put32(h + 8, spec.height);  // positive: bottom-up
  put16(h + 12, 1);           // planes
  put16(h + 14, 32);
  // BI_BITFIELDS with the four masks tells readers where alpha is. In the V5 layout, offsets 40 to
  // 52 hold the masks, 56 the colour space and 108 the intent.
  put32(h + 16, header == DibHeader::v5 ? kBiBitfields : kBiRgb);
  // Offset 20 holds the image size, which is exact because 32-bit rows need no padding.
  put32(h + 20, static_cast<uint32_t>(imageBytes));
  if (header == DibHeader::v5) {
    put32(h + 40, 0x00FF0000);  // red
    put32(h + 44, 0x0000FF00);  // green
    put32(h + 48, 0x000000FF);  // blue
    put32(h + 52, 0xFF000000);  // alpha
    put32(h + 56, kLcsSrgb);
    put32(h + 108, kLcsGmImages);
  }
  // The pixels go after the header as B, G, R, A. bottomUp puts the image's top row last, which
  // matches the positive height.
  convertPixels(spec, pixels.data(), h + headerSize, kBgraOrder, true);
  return dib;
}

}  // namespace zorvane::platform
