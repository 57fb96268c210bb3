/*
 * Checks conversion of masked pixel layouts to RGBA items. channelTo8Bit extracts and scales one
 * channel. imageToRgbaItem walks rows of a ClipImageSpec and emits an item of an 8-byte
 * width/height header plus R,G,B,A bytes, refusing bad specs, short data or items over a byte
 * limit. parseRgbaItem checks such an item and exposes its pixels, and converting that view again
 * must reproduce the item.
 */
#include "core/src/clipboard/rgba_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/clipboard/images.h"

namespace zorvane::platform {
namespace {

using testing::bgra32;
using testing::imageSpec;
using testing::le32;
using testing::rgbaItem;

// Concatenates each value as four little-endian bytes, so words({0x3FF00000}) gives 00 00 F0 3F.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    const std::vector<uint8_t> b = le32(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// channelTo8Bit reads a pixel of bitsPerPixel bits, masks it, shifts it right and scales it
// against mask >> shift, rounding down. In the 5-bit case it reads 0x4000, (0x4000 & 0x7C00) >> 10
// = 16, and 16 × 255 / 31 = 131.6 gives 131.
TEST(ClipboardChannel, ScalesEachChannelTo8Bits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pixel;
    uint32_t bitsPerPixel, mask, shift;
    uint8_t expected;
  };
  // A zero mask gives 255, and a shift past the mask's width gives 0. A 24-bit pixel reads only
  // three bytes, so a mask in the fourth byte gives 0. 2-bit alpha 1 becomes 1 × 255 / 3 = 85.
  const Case cases[] = {
      {"no mask is opaque", {0x00, 0x00, 0x00, 0x00}, 32, 0, 0, 255},
      {"8-bit channel passes through", {0x78, 0x56, 0x34, 0x12}, 32, 0x0000FF00, 8, 0x56},
      {"10-bit full", words({0x3FF00000}), 32, 0x3FF00000, 20, 255},
      {"10-bit half rounds down", words({512u << 20}), 32, 0x3FF00000, 20, 127},
      {"10-bit zero", words({0}), 32, 0x3FF00000, 20, 0},
      {"5-bit of 16-bit", {0x00, 0x40}, 16, 0x7C00, 10, 131},
      {"2-bit alpha", words({0x40000000}), 32, 0xC0000000, 30, 85},
      // 0xFFFFFFFF x 255 does not fit in 32 bits.
      {"32-bit channel full", words({0xFFFFFFFF}), 32, 0xFFFFFFFF, 0, 255},
      {"32-bit channel half", words({0x80000000}), 32, 0xFFFFFFFF, 0, 127},
      {"24-bit pixel ignores a fourth byte", {0x11, 0x22, 0x33, 0x44}, 24, 0xFF000000, 24, 0},
      {"shift below the mask scales by the mask", {0x00, 0xAB, 0x00, 0x00}, 32, 0x0000FF00, 0, 0xAB},
      {"shift past the mask gives 0", words({0xFFFFFFFF}), 32, 0x000000FF, 40, 0},
      {"shift of 64 or more gives 0", words({0xFFFFFFFF}), 32, 0x000000FF, 64, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(channelTo8Bit(c.pixel.data(), c.bitsPerPixel, c.mask, c.shift), c.expected) << c.name;
  }
}

// Masks pick channels out of little-endian pixels, and the output is R,G,B,A per pixel with row
// padding dropped. In the A2R10G10B10 case the word 0xFFF00200 gives red 0x3FF → 255, green 0 → 0,
// blue 0x200 → 127 and alpha 3 → 255.
TEST(ClipboardImage, EachPixelFormatGivesTheExactRgbaBytes) {
  struct Case {
    const char* name;
    ClipImageSpec spec;
    std::vector<uint8_t> data;
    std::vector<uint8_t> rgba;  // pixels only
  };
  const std::vector<uint8_t> bgraRows = {0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03, 0x04,   // row 0
                                         0xFF, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00};  // row 1
  const Case cases[] = {
      {"32-bit B,G,R,A keeps its alpha", bgra32(2, 2), bgraRows,
       {0x30, 0x20, 0x10, 0x40, 0x03, 0x02, 0x01, 0x04, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
      {"32-bit B,G,R without alpha mask is opaque", bgra32(2, 2, false), bgraRows,
       {0x30, 0x20, 0x10, 0xFF, 0x03, 0x02, 0x01, 0xFF, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF}},
      {"32-bit rows with padding",
       imageSpec(2, 2, 32, 12, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000),
       {0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03, 0x04, 0xEE, 0xEE, 0xEE, 0xEE,
        0xFF, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00},  // the last row needs no padding
       {0x30, 0x20, 0x10, 0x40, 0x03, 0x02, 0x01, 0x04, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
      {"24-bit B,G,R rows padded to whole words",
       imageSpec(3, 2, 24, 12, 0x00FF0000, 0x0000FF00, 0x000000FF, 0),
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xEE, 0xEE, 0xEE,
        0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0xEE, 0xEE, 0xEE},
       {0x03, 0x02, 0x01, 0xFF, 0x06, 0x05, 0x04, 0xFF, 0x09, 0x08, 0x07, 0xFF,
        0x0C, 0x0B, 0x0A, 0xFF, 0x0F, 0x0E, 0x0D, 0xFF, 0x12, 0x11, 0x10, 0xFF}},
      {"32-bit R,G,B,A, the item's own layout", rgbaSpec(2, 1), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"10-bit A2R10G10B10", imageSpec(2, 2, 32, 8, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000),
       words({0xFFF00200, 0x400FFC00, 0x900C0001, 0x00000000}),
       {255, 0, 127, 255, 0, 255, 0, 85, 63, 191, 0, 170, 0, 0, 0, 0}},
      {"10-bit A2B10G10R10", imageSpec(1, 1, 32, 4, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000),
       words({0xC00003FF}), {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    const core::Result<core::ClipboardItem> item = imageToRgbaItem(c.spec, c.data, UINT64_MAX);
    ASSERT_TRUE(item.ok()) << c.name << ": " << item.error();
    EXPECT_EQ(*item, rgbaItem(c.spec.width, c.spec.height, c.rgba)) << c.name;
  }
}

// An item needs 8 header bytes plus 4 per pixel. So 2 × 2 needs 24 and a limit of 23 fails, and
// 16384 × 16384 needs 4 × 268435456 + 8 = 1073741832.
TEST(ClipboardImage, RefusesLayoutsAndSizesItDoesNotRead) {
  struct Case {
    const char* name;
    ClipImageSpec spec;
    std::size_t dataBytes;
    uint64_t limit;
    std::string error;  // empty: read
  };
  const ClipImageSpec rgb565 = imageSpec(2, 2, 16, 4, 0xF800, 0x07E0, 0x001F, 0);
  // 7 bytes per row is less than 2 pixels × 4 bytes. 12 bytes per row leaves 4 bytes of padding,
  // so two rows need 12 + 8 = 20 bytes, because the last row's padding is not required.
  ClipImageSpec shortRows = bgra32(2, 2);
  shortRows.bytesPerRow = 7;
  ClipImageSpec padded = bgra32(2, 2);
  padded.bytesPerRow = 12;
  const Case cases[] = {
      {"16384 x 1", bgra32(16384, 1), 4 * 16384, UINT64_MAX, ""},
      {"1 x 16384", bgra32(1, 16384), 4 * 16384, UINT64_MAX, ""},
      {"16385 x 1", bgra32(16385, 1), 4 * 16385, UINT64_MAX,
       "image of 16385 x 1 pixels is outside 1 to 16384 each way"},
      {"1 x 16385", bgra32(1, 16385), 4 * 16385, UINT64_MAX,
       "image of 1 x 16385 pixels is outside 1 to 16384 each way"},
      {"0 x 1", bgra32(0, 1), 4, UINT64_MAX, "image of 0 x 1 pixels is outside 1 to 16384 each way"},
      {"1 x 0", bgra32(1, 0), 4, UINT64_MAX, "image of 1 x 0 pixels is outside 1 to 16384 each way"},
      {"item exactly at the limit", bgra32(2, 2), 16, 24, ""},
      {"item one byte over the limit", bgra32(2, 2), 16, 23,
       "image of 2 x 2 pixels needs 24 bytes, more than the limit of 23"},
      {"16384 x 16384 against the default limit", bgra32(16384, 16384), 0, 1048576,
       "image of 16384 x 16384 pixels needs 1073741832 bytes, more than the limit of 1048576"},
      {"16 bits per pixel", rgb565, 8, UINT64_MAX,
       "image with 16 bits per pixel is not read (24 to 64 in whole bytes are)"},
      {"0 bits per pixel", imageSpec(2, 2, 0, 8, 0xFF, 0, 0, 0), 16, UINT64_MAX,
       "image with 0 bits per pixel is not read (24 to 64 in whole bytes are)"},
      {"30 bits per pixel", imageSpec(2, 2, 30, 8, 0xFF, 0, 0, 0), 16, UINT64_MAX,
       "image with 30 bits per pixel is not read (24 to 64 in whole bytes are)"},
      {"72 bits per pixel", imageSpec(2, 2, 72, 18, 0xFF, 0, 0, 0), 36, UINT64_MAX,
       "image with 72 bits per pixel is not read (24 to 64 in whole bytes are)"},
      {"rows shorter than their pixels", shortRows, 16, UINT64_MAX,
       "image rows of 7 bytes are shorter than 2 pixels of 4 bytes"},
      {"data one byte short", bgra32(2, 2), 15, UINT64_MAX,
       "image data of 15 bytes ends before its last row (16 bytes)"},
      {"padded rows, the last one without padding", padded, 20, UINT64_MAX, ""},
      {"padded rows, one byte short", padded, 19, UINT64_MAX,
       "image data of 19 bytes ends before its last row (20 bytes)"},
  };
  for (const Case& c : cases) {
    // Only the data length matters here. The 16384 × 16384 case gives no data at all, yet its
    // expected error is the limit.
    const std::vector<uint8_t> data(c.dataBytes, 0x5A);
    const core::Result<core::ClipboardItem> item = imageToRgbaItem(c.spec, data, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(item.ok()) << c.name << ": " << item.error();
      // An item read successfully is the 8-byte header plus 4 bytes per pixel.
      EXPECT_EQ(item->data.size(), 8 + 4 * static_cast<uint64_t>(c.spec.width) * c.spec.height) << c.name;
    } else {
      EXPECT_EQ(item.error(), c.error) << c.name;
    }
  }
}

// parseRgbaItem reads width and height from the 8-byte header, checks the 1 to 16384 range before
// multiplying, and requires exactly 4 × width × height bytes after the header, refusing both short
// and long items.
TEST(ClipboardImage, ChecksRgbaItemsWithoutOverflow) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::string error;  // empty: valid
  };
  // Builds an item from little-endian width and height followed by pixelBytes bytes of 0x7F, which
  // need not match the dimensions.
  auto header = [](uint32_t w, uint32_t h, std::size_t pixelBytes) {
    std::vector<uint8_t> d = le32(w);
    const std::vector<uint8_t> hb = le32(h);
    d.insert(d.end(), hb.begin(), hb.end());
    d.resize(d.size() + pixelBytes, 0x7F);
    return d;
  };
  const Case cases[] = {
      {"1 x 1", header(1, 1, 4), ""},
      {"shorter than the header", std::vector<uint8_t>(7, 0), "image item of 7 bytes is shorter than its 8-byte header"},
      // 4 x 2^31 x 2^31 wraps to 0 in 64 bits: the range check must come first.
      {"2^31 x 2^31 with no pixels", header(0x80000000u, 0x80000000u, 0),
       "image of 2147483648 x 2147483648 pixels is outside 1 to 16384 each way"},
      {"0 x 5", header(0, 5, 0), "image of 0 x 5 pixels is outside 1 to 16384 each way"},
      {"16385 x 1 with all its pixels", header(16385, 1, 4 * 16385),
       "image of 16385 x 1 pixels is outside 1 to 16384 each way"},
      {"one byte short", header(2, 2, 15), "image item of 23 bytes does not match 2 x 2 pixels (24 bytes)"},
      {"one byte extra", header(2, 2, 17), "image item of 25 bytes does not match 2 x 2 pixels (24 bytes)"},
  };
  for (const Case& c : cases) {
    const core::Result<RgbaView> view = parseRgbaItem(c.data);
    if (c.error.empty()) {
      ASSERT_TRUE(view.ok()) << c.name << ": " << view.error();
      EXPECT_EQ(view->pixels.size(), 4u * view->width * view->height) << c.name;
    } else {
      EXPECT_EQ(view.error(), c.error) << c.name;
    }
  }
}

// Parsing an item and converting its view with rgbaSpec gives back the same bytes, so rgbaSpec
// describes the item's own R,G,B,A layout.
TEST(ClipboardImage, RgbaItemConvertsBackToItself) {
  const std::vector<uint8_t> pixels = {0, 1, 2, 3, 250, 251, 252, 253, 9, 8, 7, 6};
  const core::ClipboardItem item = rgbaItem(3, 1, pixels);
  const core::Result<RgbaView> view = parseRgbaItem(item.data);
  ASSERT_TRUE(view.ok());
  const core::Result<core::ClipboardItem> again =
      imageToRgbaItem(rgbaSpec(view->width, view->height), view->pixels, UINT64_MAX);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, item);
}

}  // namespace
}  // namespace zorvane::platform
