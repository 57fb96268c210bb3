// The NV12 renderer in a real OpenGL 3.3 context (a window on a private
// Xvfb, Mesa's software OpenGL): pictures are drawn upright with the
// limited-range BT.709 colours of their planes, padded rows are read by the
// stride, texture storage is allocated only when the size changes, and
// pictures whose planes are too short are refused.

#include "ravozerade/src/window/nv12_renderer.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/receiver/test_pattern.h"
#include "tests/support/x11/xvfb.h"

namespace zorvane::ravozerade {
namespace {

// The window and viewport size: draw reads back exactly this many pixels, and mismatch probes at
// quarters of it, from 40,30 to 120,90.
constexpr int kViewWidth = 160;
constexpr int kViewHeight = 120;

// Holds the bytes of one test picture; picture() passes width, height, stride, luma and chroma to
// an Nv12Picture in that order.
struct Planes {
  uint32_t width, height, stride;
  std::vector<uint8_t> y, uv;
  Nv12Picture picture() const { return Nv12Picture{width, height, stride, y, uv}; }
};

// The quadrant pattern; padding bytes (beyond the width) hold 0xEE, which no
// quadrant has, so reading them shows as a wrong colour.
Planes quadrants(uint32_t width, uint32_t height, uint32_t stride, bool rotated) {
  // Luma takes stride times height bytes and chroma takes stride times half the height, rounded
  // down, all first set to 0xEE so that every padding byte keeps that value; for 33x17 at stride
  // 34 that is 578 and 272 bytes.
  Planes p{width, height, stride, std::vector<uint8_t>(stride * height, 0xEE),
           std::vector<uint8_t>(stride * (height / 2), 0xEE)};
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      p.y[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] =
          test::quadrantColour(test::quadrantOf(x, y, w, h), rotated).y;
    }
  }
  // Chroma rows hold interleaved U,V pairs, one pair for each two-by-two block, coloured like luma
  // pixel 2x,2y; an odd width of 33 fills 16 pairs, which is 32 of the row's bytes.
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      const auto& c = test::quadrantColour(test::quadrantOf(2 * x, 2 * y, w, h), rotated);
      p.uv[static_cast<std::size_t>(y) * stride + 2 * static_cast<std::size_t>(x)] = c.u;
      p.uv[static_cast<std::size_t>(y) * stride + 2 * static_cast<std::size_t>(x) + 1] = c.v;
    }
  }
  return p;
}

// Limited-range BT.709: luma 16 to 235 spans 0 to 1, chroma is centred on 0.5 and scaled by 255
// over 224, and each channel is clamped and rounded to a byte; Y 235 with U and V at 128 gives
// 255,255,255.
test::Rgb expectedRgb(const test::YuvColour& c) {
  const double y = (c.y - 16.0) / 219.0;
  const double cb = (c.u / 255.0 - 0.5) * 255.0 / 224.0;
  const double cr = (c.v / 255.0 - 0.5) * 255.0 / 224.0;
  auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return {byte(y + 1.5748 * cr), byte(y - 0.1873 * cb - 0.4681 * cr), byte(y + 1.8556 * cb)};
}

class Nv12RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    bool skip = false;
    // If the display server cannot start, the test is skipped when start sets skip and fails
    // otherwise.
    x_ = test::Xvfb::start(640, 480, reason, skip);
    if (!x_ && skip) GTEST_SKIP() << reason;
    ASSERT_TRUE(x_) << reason;
    test::keepSoftwareGlLoaded();
    // The old DISPLAY is kept so that TearDown can restore it, or remove it when there was none.
    if (const char* old = std::getenv("DISPLAY")) oldDisplay_ = old;
    ::setenv("DISPLAY", x_->display().c_str(), 1);
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwReady_ = true;
    // A 3.3 core context is requested, and it is made current before loadGlFunctions because
    // glfwGetProcAddress needs a current context.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    window_ = glfwCreateWindow(kViewWidth, kViewHeight, "nv12 renderer test", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);
    core::Result<GlFunctions> functions = loadGlFunctions(glfwGetProcAddress);
    ASSERT_TRUE(functions) << functions.error();
    ASSERT_TRUE(initNv12Renderer(renderer_, *functions));
  }

  void TearDown() override {
    // The renderer's objects belong to the window's context, so they are destroyed before the
    // window, and glfwTerminate runs only after a successful glfwInit.
    if (window_ != nullptr) {
      destroyNv12Renderer(renderer_);
      glfwDestroyWindow(window_);
    }
    if (glfwReady_) glfwTerminate();
    if (oldDisplay_) {
      ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }

  // Draws the last picture over the whole view and reads it back, rows top
  // to bottom.
  test::Image draw() {
    const GlFunctions& gl = renderer_.gl;
    // The whole view is cleared to black first, so anything the renderer does not draw reads back
    // as 0,0,0.
    gl.Viewport(0, 0, kViewWidth, kViewHeight);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(gl::kColorBufferBit);
    drawNv12Picture(renderer_);
    std::vector<uint8_t> rgba(static_cast<std::size_t>(kViewWidth) * kViewHeight * 4);
    // An alignment of 1 packs the rows with no padding, so row y starts at y times 640 bytes.
    gl.PixelStorei(gl::kPackAlignment, 1);
    gl.ReadPixels(0, 0, kViewWidth, kViewHeight, gl::kRgba, gl::kUnsignedByte, rgba.data());
    test::Image img{kViewWidth, kViewHeight, std::vector<uint8_t>(static_cast<std::size_t>(kViewWidth) * kViewHeight * 3)};
    for (int y = 0; y < kViewHeight; ++y) {
      for (int x = 0; x < kViewWidth; ++x) {
        // ReadPixels returns the bottom row first, so row y is taken from kViewHeight - 1 - y; the
        // alpha byte is dropped.
        const std::size_t from = (static_cast<std::size_t>(kViewHeight - 1 - y) * kViewWidth + x) * 4;
        const std::size_t to = (static_cast<std::size_t>(y) * kViewWidth + x) * 3;
        for (int c = 0; c < 3; ++c) img.rgb[to + c] = rgba[from + c];
      }
    }
    return img;
  }

  // "" when each quadrant's centre has its colour.
  static std::string mismatch(const test::Image& img, bool rotated) {
    std::string out;
    const int w = img.width, h = img.height;
    const std::pair<test::Quadrant, std::pair<int, int>> probes[] = {
        {test::Quadrant::TopLeft, {w / 4, h / 4}},
        {test::Quadrant::TopRight, {3 * w / 4, h / 4}},
        {test::Quadrant::BottomRight, {3 * w / 4, 3 * h / 4}},
        {test::Quadrant::BottomLeft, {w / 4, 3 * h / 4}},
    };
    for (const auto& [q, at] : probes) {
      const test::YuvColour& c = test::quadrantColour(q, rotated);
      const test::Rgb want = expectedRgb(c);
      const test::Rgb got = img.at(at.first, at.second);
      // A channel may differ by up to 3 from the computed colour; beyond that the quadrant is
      // reported by name with both colours.
      if (std::abs(got.r - want.r) > 3 || std::abs(got.g - want.g) > 3 || std::abs(got.b - want.b) > 3) {
        out += std::string(c.name) + ": want " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
               std::to_string(want.b) + " got " + std::to_string(got.r) + "," + std::to_string(got.g) + "," +
               std::to_string(got.b) + "; ";
      }
    }
    return out;
  }

  std::unique_ptr<test::Xvfb> x_;
  // Empty when DISPLAY was unset before the test.
  std::optional<std::string> oldDisplay_;
  // Set only after glfwInit succeeds, so TearDown terminates GLFW only in that case.
  bool glfwReady_ = false;
  GLFWwindow* window_ = nullptr;
  Nv12Renderer renderer_;
};

TEST_F(Nv12RendererTest, NothingIsDrawnBeforeTheFirstPicture) {
  const test::Image img = draw();
  // Every seventh pixel in both directions must still be the black of the clear.
  for (int y = 0; y < img.height; y += 7) {
    for (int x = 0; x < img.width; x += 7) {
      const test::Rgb p = img.at(x, y);
      ASSERT_EQ(p.r + p.g + p.b, 0) << x << "," << y;
    }
  }
}

TEST_F(Nv12RendererTest, PaddedRowsAreReadByTheStrideAndThePictureIsUpright) {
  // Each 64-pixel row is followed by 16 bytes of 0xEE; reading by the width instead of the stride
  // would pull those bytes in and shift the later rows, so the quadrant colours would not match.
  // The first upload returns true because it allocates storage.
  const Planes planes = quadrants(64, 48, 80, false);
  EXPECT_TRUE(uploadNv12Picture(renderer_, planes.picture()));
  EXPECT_EQ(mismatch(draw(), false), "");
}

// uploadNv12Picture returns true when it allocates texture storage and false when it writes into
// storage of the same size, whatever the stride or content.
TEST_F(Nv12RendererTest, StorageIsAllocatedOnlyWhenTheSizeChanges) {
  const Planes first = quadrants(64, 48, 64, false);
  const Planes same = quadrants(64, 48, 96, true);  // same size, other stride and content
  const Planes smaller = quadrants(32, 24, 32, false);
  EXPECT_TRUE(uploadNv12Picture(renderer_, first.picture()));
  // The same 64x48 picture at stride 96 with rotated quadrants reuses the storage, and the rotated
  // colours drawn next show that the new bytes went in.
  EXPECT_FALSE(uploadNv12Picture(renderer_, same.picture()));
  EXPECT_EQ(mismatch(draw(), true), "") << "the new content went into the existing storage";
  EXPECT_FALSE(uploadNv12Picture(renderer_, first.picture()));
  // 32x24 is a new size, so storage is allocated again and textureWidth and textureHeight follow
  // it; going back to 64x48 allocates once more.
  EXPECT_TRUE(uploadNv12Picture(renderer_, smaller.picture()));
  EXPECT_EQ(renderer_.textureWidth, 32);
  EXPECT_EQ(renderer_.textureHeight, 24);
  EXPECT_EQ(mismatch(draw(), false), "");
  EXPECT_TRUE(uploadNv12Picture(renderer_, first.picture()));
}

TEST_F(Nv12RendererTest, OddSizesUseTheRoundedDownChromaHalves) {
  // Planes of exactly stride x height and stride x (height / 2) bytes: a
  // chroma texture one texel larger would read past them.
  const Planes odd = quadrants(33, 17, 34, false);
  // 34 times 17/2, which rounds down to 8, is 272 bytes, while a chroma texture rounded up to 9
  // rows would read 306.
  ASSERT_EQ(odd.uv.size(), 34u * 8u);
  EXPECT_TRUE(uploadNv12Picture(renderer_, odd.picture()));
  EXPECT_EQ(renderer_.textureWidth, 33);
  EXPECT_EQ(renderer_.textureHeight, 17);
  EXPECT_EQ(mismatch(draw(), false), "");
}

TEST_F(Nv12RendererTest, PicturesWhosePlanesAreTooShortAreRefused) {
  const Planes good = quadrants(64, 48, 64, false);
  ASSERT_TRUE(uploadNv12Picture(renderer_, good.picture()));
  struct Case {
    const char* name;
    Nv12Picture picture;
  };
  // Each is one byte short of the 64x48 plane sizes at stride 64: 3071 luma bytes and 1535 chroma
  // bytes.
  const std::vector<uint8_t> shortY(64 * 48 - 1), shortUV(64 * 24 - 1);
  const Case cases[] = {
      {"luma one byte short", {64, 48, 64, shortY, good.uv}},
      {"chroma one byte short", {64, 48, 64, good.y, shortUV}},
      {"wider than its rows", {65, 48, 64, good.y, good.uv}},
      {"no width", {0, 48, 64, good.y, good.uv}},
      {"no height", {64, 0, 64, good.y, good.uv}},
      {"no stride", {64, 48, 0, good.y, good.uv}},
      {"an odd stride", {63, 48, 63, good.y, good.uv}},
  };
  // isUploadable and uploadNv12Picture must refuse the same pictures, and a refusal leaves the
  // 64x48 storage and its content in place.
  for (const Case& c : cases) {
    EXPECT_FALSE(isUploadable(c.picture)) << c.name;
    EXPECT_FALSE(uploadNv12Picture(renderer_, c.picture)) << c.name;
    EXPECT_EQ(renderer_.textureWidth, 64) << c.name;
  }
  EXPECT_EQ(mismatch(draw(), false), "") << "the last good picture stays";
}

}  // namespace
}  // namespace zorvane::ravozerade
