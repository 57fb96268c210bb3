/*
 * Checks parsing and writing of packed DIBs. The local Dib struct serialises a header, optional
 * colour masks, an optional colour table and raw rows into bytes. parseDibLayout must turn those
 * bytes into an image spec, a pixel offset and a row order, or refuse them with an exact message.
 * copyDibPixels and imageToRgbaItem then carry the parsed pixels to an RGBA item, which is
 * compared top row first. writeDib output is checked field by field and read back through the same
 * path.
 */
#include "core/src/clipboard/dib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/src/clipboard/rgba_image.h"
#include "tests/support/clipboard/images.h"

namespace zorvane::platform {
namespace {

using testing::bgra32;
using testing::imageSpec;
using testing::rgbaItem;

// Values for the compression field at offset 16. The two bit-field kinds make the reader look for
// three or four colour masks, either inside a longer header or right after a 40-byte one, as the
// cases below show.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitfields = 3;
constexpr uint32_t kAlphaBitfields = 6;

// A packed DIB laid out field by field, as a program would place it.
struct Dib {
  // Also the number of zeroed bytes the header takes before masksAfter, the colour table and rows.
  // Cases set it to 52 or 124 for longer headers.
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 32;
  uint32_t compression = kRgb;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> headerMasks;  // from offset 40 inside a longer header
  std::vector<uint32_t> masksAfter;   // after a 40-byte header
  std::vector<uint8_t> rows;          // as stored, padding included

  // Writes little-endian fields into a zeroed buffer of headerSize bytes, then appends masksAfter,
  // a colour table of colorsUsed four-byte entries and the rows. For example, headerSize 40 with
  // three masksAfter and colorsUsed 0 puts the rows at 40 + 12 = 52, the pixel offset the reader
  // must find.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(headerSize, 0);
    auto put = [&out](std::size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, headerSize);
    put(4, static_cast<uint32_t>(width));
    put(8, static_cast<uint32_t>(height));
    // Planes field at offset 12, always 1.
    out[12] = 1;
    // Only the low byte of the 16-bit bit count is written and the high byte stays zero, which
    // holds for every count used here (at most 32).
    out[14] = static_cast<uint8_t>(bitCount);
    put(16, compression);
    put(32, colorsUsed);
    // Masks are written inside the header, so headerSize must be at least 40 + 4 per mask or out
    // is written past its end.
    for (std::size_t i = 0; i < headerMasks.size(); ++i) put(40 + 4 * i, headerMasks[i]);
    for (uint32_t m : masksAfter) {
      out.resize(out.size() + 4);
      put(out.size() - 4, m);
    }
    // The reader must skip these 4 × colorsUsed bytes. In the last case that is 40 + 2 × 4 = 48.
    out.resize(out.size() + 4 * static_cast<std::size_t>(colorsUsed), 0xCC);
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
  }
};

// Every case checks the parsed spec, pixel offset and row order. Cases of 24 bits and above also
// check the RGBA item their pixels convert to.
TEST(ClipboardDib, ReadsEachKindTopRowFirst) {
  struct Case {
    const char* name;
    Dib dib;
    ClipImageSpec spec;
    uint64_t pixelOffset;
    std::vector<uint8_t> rgba;  // empty: the layout is not converted (below 24 bits)
  };
  const Case cases[] = {
      {"BI_RGB 24-bit bottom-up with padded rows",
       Dib{40, 3, 2, 24, kRgb, 0, {}, {},
           {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0xEE, 0xEE, 0xEE,    // bottom row
            0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xEE, 0xEE, 0xEE}},  // top row
       imageSpec(3, 2, 24, 12, 0xFF0000, 0xFF00, 0xFF, 0), 40,
       {0x03, 0x02, 0x01, 0xFF, 0x06, 0x05, 0x04, 0xFF, 0x09, 0x08, 0x07, 0xFF,
        0x0C, 0x0B, 0x0A, 0xFF, 0x0F, 0x0E, 0x0D, 0xFF, 0x12, 0x11, 0x10, 0xFF}},
      {"BI_RGB 32-bit top-down has no alpha",
       Dib{40, 1, -2, 32, kRgb, 0, {}, {}, {0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03, 0x04}},
       imageSpec(1, 2, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0), 40, {0x30, 0x20, 0x10, 0xFF, 0x03, 0x02, 0x01, 0xFF}},
      {"BI_BITFIELDS 16-bit 5-6-5, masks after the header",
       Dib{40, 2, 1, 16, kBitfields, 0, {}, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0x1F, 0x00}},
       imageSpec(2, 1, 16, 4, 0xF800, 0x07E0, 0x001F, 0), 52, {}},
      {"BI_ALPHABITFIELDS 32-bit, four masks after the header",
       Dib{40, 1, 1, 32, kAlphaBitfields, 0, {}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {1, 2, 3, 4}},
       imageSpec(1, 1, 32, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), 56, {1, 2, 3, 4}},
      {"V5 BI_BITFIELDS keeps its alpha mask",
       Dib{124, 1, 1, 32, kBitfields, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, {0x10, 0x20, 0x30, 0x80}},
       imageSpec(1, 1, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 124, {0x30, 0x20, 0x10, 0x80}},
      {"V5 BI_RGB 32-bit is opaque",
       Dib{124, 1, 1, 32, kRgb, 0, {0, 0, 0, 0xFF000000}, {}, {0x10, 0x20, 0x30, 0x80}},
       imageSpec(1, 1, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0), 124, {0x30, 0x20, 0x10, 0xFF}},
      {"V2 header BI_BITFIELDS has no alpha mask",
       Dib{52, 1, 1, 32, kBitfields, 0, {0xFF0000, 0xFF00, 0xFF}, {}, {0x10, 0x20, 0x30, 0x80}},
       imageSpec(1, 1, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0), 52, {0x30, 0x20, 0x10, 0xFF}},
      {"a colour table before the pixels is skipped",
       Dib{40, 1, 1, 24, kRgb, 2, {}, {}, {0x01, 0x02, 0x03, 0xEE}},
       imageSpec(1, 1, 24, 4, 0xFF0000, 0xFF00, 0xFF, 0), 48, {0x03, 0x02, 0x01, 0xFF}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = c.dib.bytes();
    const core::Result<DibLayout> layout = parseDibLayout(bytes);
    ASSERT_TRUE(layout.ok()) << c.name << ": " << layout.error();
    EXPECT_EQ(layout->spec, c.spec) << c.name;
    EXPECT_EQ(layout->pixelOffset, c.pixelOffset) << c.name;
    // A positive height means the rows are stored bottom-up. The second case's height of -2 gives
    // top-down rows.
    EXPECT_EQ(layout->bottomUp, c.dib.height > 0) << c.name;
    if (c.rgba.empty()) continue;
    // Pixels are converted with no size limit, and the expected RGBA is always top row first. In
    // the first case the stored second row 01 02 03 comes out first as 03 02 01 FF.
    const core::Result<ClipImage> image = copyDibPixels(bytes, *layout);
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error();
    const core::Result<core::ClipboardItem> item = imageToRgbaItem(image->spec, image->data, UINT64_MAX);
    ASSERT_TRUE(item.ok()) << c.name << ": " << item.error();
    EXPECT_EQ(*item, rgbaItem(c.spec.width, c.spec.height, c.rgba)) << c.name;
  }
}

// Every malformed input must fail in parseDibLayout with its exact message. The byte counts in the
// messages include the header: the one-short case is 40 + 4 - 1 = 43.
TEST(ClipboardDib, RefusesWhatItCannotReadWithinItsBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  // Builds a valid 1 x 1, 24-bit DIB of 44 bytes, whose one row is padded from 3 to 4 bytes, after
  // applying a single change.
  auto with = [](auto change) {
    Dib d{40, 1, 1, 24, kRgb, 0, {}, {}, {1, 2, 3, 0}};
    change(d);
    return d.bytes();
  };
  Dib v5;
  v5.headerSize = 124;
  // A header that declares 124 bytes, cut to 100 bytes.
  std::vector<uint8_t> v5Cut = v5.bytes();
  v5Cut.resize(100);
  std::vector<uint8_t> oneShort = with([](Dib&) {});
  oneShort.pop_back();
  std::vector<uint8_t> hugeTable = with([](Dib&) {});
  for (int i = 32; i < 36; ++i) hugeTable[i] = 0xFF;  // colours used, patched: the table itself would not fit
  // Expected totals are computed without wrapping. 0x7FFFFFFF rows of 4 bytes plus 40 gives
  // 8589934628, and 0xFFFFFFFF table entries of 4 bytes plus 44 gives 17179869224, both past 32
  // bits. A width of 0x7FFFFFFF at 32 bits is a row of about 6.9e10 bits and must be refused as
  // overflow.
  const Case cases[] = {
      {"shorter than a header", std::vector<uint8_t>(39, 0), "DIB of 39 bytes is shorter than its header"},
      {"unknown header size", with([](Dib& d) { d.headerSize = 64; }), "DIB header of 64 bytes is not a known kind"},
      {"V5 header cut short", v5Cut, "DIB of 100 bytes is shorter than its header"},
      {"zero width", with([](Dib& d) { d.width = 0; }), "DIB of 0 x 1 pixels"},
      {"negative width", with([](Dib& d) { d.width = -1; }), "DIB of -1 x 1 pixels"},
      {"zero height", with([](Dib& d) { d.height = 0; }), "DIB of 1 x 0 pixels"},
      {"height that has no positive form", with([](Dib& d) { d.height = std::numeric_limits<int32_t>::min(); }),
       "DIB of 1 x -2147483648 pixels"},
      {"RLE8", with([](Dib& d) { d.compression = 1; }), "DIB compression 1 is not read"},
      {"PNG inside a DIB", with([](Dib& d) { d.compression = 5; }), "DIB compression 5 is not read"},
      {"8-bit palette", with([](Dib& d) { d.bitCount = 8; }), "DIB with 8 bits per pixel is not read"},
      {"bit fields at 24 bits", with([](Dib& d) { d.compression = kBitfields; d.masksAfter = {1, 2, 3}; }),
       "DIB bit fields with 24 bits per pixel"},
      {"bit fields without their masks",
       with([](Dib& d) { d.compression = kBitfields; d.bitCount = 32; d.rows = {1, 2, 3, 4, 5, 6, 7, 8}; }),
       "DIB of 48 bytes ends inside its colour masks"},
      {"pixels one byte short", oneShort, "DIB of 43 bytes ends before its last row (44 bytes)"},
      {"rows wider than 32 bits can count", with([](Dib& d) { d.width = 0x7FFFFFFF; d.bitCount = 32; }),
       "DIB sizes overflow"},
      {"2^31 rows of 4 bytes in 44 bytes", with([](Dib& d) { d.height = 0x7FFFFFFF; d.bitCount = 32; }),
       "DIB of 44 bytes ends before its last row (8589934628 bytes)"},
      {"colour table of 2^32 entries", hugeTable, "DIB of 44 bytes ends before its last row (17179869224 bytes)"},
  };
  for (const Case& c : cases) {
    const core::Result<DibLayout> layout = parseDibLayout(c.bytes);
    EXPECT_EQ(layout.error(), c.error) << c.name;
  }
}

// A 2 x 2 RGBA image written with the V5 header keeps its alpha and reads back as the same item.
// Written with the 40-byte header it reads back with alpha forced to 0xFF.
TEST(ClipboardDib, WrittenDibsReadBackAsTheSameImage) {
  const std::vector<uint8_t> pixels = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,   // top row
                                       0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};  // bottom row
  const core::ClipboardItem item = rgbaItem(2, 2, pixels);

  const core::Result<std::vector<uint8_t>> v5 = writeDib(rgbaSpec(2, 2), pixels, DibHeader::v5);
  ASSERT_TRUE(v5.ok()) << v5.error();
  ASSERT_EQ(v5->size(), 124u + 16u);
  // Size 124, width 2, height +2 (bottom-up), one plane, 32 bits, compression 3 (bit fields), and
  // an image size of 16 = 2 rows × 8 bytes, all little-endian.
  const std::vector<uint8_t> v5Header = {124, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 3, 0, 0, 0, 16, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(v5->begin(), v5->begin() + 24), v5Header);
  // Red, green, blue and alpha masks as little-endian words from offset 40, then the colour-space
  // field at 56.
  const std::vector<uint8_t> masksAndSrgb = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF,
                                             'B', 'G', 'R', 's'};
  EXPECT_EQ(std::vector<uint8_t>(v5->begin() + 40, v5->begin() + 60), masksAndSrgb);
  // Bottom-up B, G, R, A: the image's last row is stored first.
  const std::vector<uint8_t> firstStoredRow = {0xBB, 0xAA, 0x99, 0xCC, 0xFF, 0xEE, 0xDD, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(v5->begin() + 124, v5->begin() + 132), firstStoredRow);

  const core::Result<DibLayout> v5Layout = parseDibLayout(*v5);
  ASSERT_TRUE(v5Layout.ok()) << v5Layout.error();
  const core::Result<ClipImage> v5Image = copyDibPixels(*v5, *v5Layout);
  ASSERT_TRUE(v5Image.ok());
  const core::Result<core::ClipboardItem> v5Item = imageToRgbaItem(v5Image->spec, v5Image->data, UINT64_MAX);
  ASSERT_TRUE(v5Item.ok());
  EXPECT_EQ(*v5Item, item);

  // CF_DIB has no alpha: the same image reads back opaque.
  const core::Result<std::vector<uint8_t>> info = writeDib(rgbaSpec(2, 2), pixels, DibHeader::info);
  ASSERT_TRUE(info.ok()) << info.error();
  // 40 + 16 bytes: no masks follow the header, so the reader gets the B,G,R layout with no alpha
  // mask.
  ASSERT_EQ(info->size(), 40u + 16u);
  const core::Result<DibLayout> infoLayout = parseDibLayout(*info);
  ASSERT_TRUE(infoLayout.ok()) << infoLayout.error();
  const core::Result<ClipImage> infoImage = copyDibPixels(*info, *infoLayout);
  ASSERT_TRUE(infoImage.ok());
  const core::Result<core::ClipboardItem> infoItem =
      imageToRgbaItem(infoImage->spec, infoImage->data, UINT64_MAX);
  ASSERT_TRUE(infoItem.ok());
  EXPECT_EQ(*infoItem, rgbaItem(2, 2, {0x11, 0x22, 0x33, 0xFF, 0x55, 0x66, 0x77, 0xFF, 0x99, 0xAA, 0xBB, 0xFF,
                                       0xDD, 0xEE, 0xFF, 0xFF}));
}

// Writing applies the same image checks as reading: bits per pixel, data length against the last
// row (2 × 4 = 8 bytes needed, 4 given), and the 1 to 16384 range for each side.
TEST(ClipboardDib, WriteRefusesLayoutsAndShortData) {
  const std::vector<uint8_t> four(4, 0);
  EXPECT_EQ(writeDib(imageSpec(1, 1, 16, 2, 0xF800, 0x07E0, 0x001F, 0), four, DibHeader::v5).error(),
            "image with 16 bits per pixel is not read (24 to 64 in whole bytes are)");
  EXPECT_EQ(writeDib(bgra32(2, 1), four, DibHeader::info).error(),
            "image data of 4 bytes ends before its last row (8 bytes)");
  EXPECT_EQ(writeDib(bgra32(16385, 1), four, DibHeader::info).error(),
            "image of 16385 x 1 pixels is outside 1 to 16384 each way");
}

}  // namespace
}  // namespace zorvane::platform
