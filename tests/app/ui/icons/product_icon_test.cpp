// The product's icon as the build renders it into zorvane.ico: one PNG per
// size Windows asks for, each of its stated size, the tile's rounded corners
// left transparent, the tile opaque, and the pictogram in the accent colour.

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/test_paths.h"

namespace zorvane::ui {
namespace {

uint32_t le(const std::vector<uint8_t>& d, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(d.at(at + static_cast<std::size_t>(i))) << (8 * i);
  return v;
}

TEST(ProductIcon, IcoHoldsEverySizeAsATransparentCorneredTileWithTheAccentPictogram) {
  std::ifstream in(test::productIconPath(), std::ios::binary);
  ASSERT_TRUE(in) << test::productIconPath();
  const std::vector<uint8_t> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u) << "an icon, not a cursor";
  const uint32_t count = le(ico, 4, 2);
  std::vector<int> sizes;
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    const int side = ico.at(entry) == 0 ? 256 : ico.at(entry);
    sizes.push_back(side);
    EXPECT_EQ(ico.at(entry + 1) == 0 ? 256 : ico.at(entry + 1), side);
    EXPECT_EQ(le(ico, entry + 6, 2), 32u) << side;
    const uint32_t length = le(ico, entry + 8, 4);
    const uint32_t offset = le(ico, entry + 12, 4);
    ASSERT_LE(static_cast<std::size_t>(offset) + length, ico.size()) << side;

    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(ico.data() + offset, static_cast<int>(length), &width, &height,
                                            &channels, 4);
    ASSERT_NE(pixels, nullptr) << side << ": not a PNG";
    EXPECT_EQ(width, side);
    EXPECT_EQ(height, side);
    auto at = [&](int x, int y) { return pixels + (static_cast<std::size_t>(y) * width + x) * 4; };
    EXPECT_EQ(at(0, 0)[3], 0) << side << ": the rounded corner is transparent";
    EXPECT_EQ(at(side - 1, side - 1)[3], 0) << side;
    EXPECT_EQ(at(side / 2, 1)[3], 255) << side << ": the tile's edge is opaque";
    // The accent (163, 232, 121) is the brightest colour of the tile:
    // green above red above blue.
    int accentPixels = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const stbi_uc* p = at(x, y);
        if (p[3] == 255 && p[1] > 200 && p[1] > p[0] && p[0] > p[2]) ++accentPixels;
      }
    }
    EXPECT_GE(accentPixels, side * side / 40) << side << ": the pictogram in the accent colour";
    stbi_image_free(pixels);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace zorvane::ui
