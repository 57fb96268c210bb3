// libavcodec's H.264 decoder behind the receiver's decoder port, fed real
// H.264 encoded at test time: timestamps carried through, NV12 layout and
// content, refusal of what cannot be decoded, recovery at the next IDR, and a
// change of picture size in mid-stream.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ravozerade/src/video/video_decoder.h"
#include "tests/support/receiver/h264_stream.h"

namespace zorvane::ravozerade {
namespace {

struct Picture {
  uint32_t width = 0, height = 0, stride = 0;
  int64_t timestampUs = 0;
  std::vector<uint8_t> y, uv;
};

class LibavDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    decoder_ = makeVideoDecoder(error);
    ASSERT_TRUE(decoder_) << error;
  }

  std::vector<test::H264Picture> stream(const test::H264Settings& settings) {
    std::string why;
    auto pictures = test::encodeH264(settings, &why);
    if (!pictures) ADD_FAILURE() << why;
    return pictures.value_or(std::vector<test::H264Picture>{});
  }

  // Decodes one frame; what came out is appended to got.
  bool decode(const std::vector<uint8_t>& data, uint64_t timestamp) {
    return decoder_->decode(data, timestamp, [this](const DecodedFrame& f) {
      Picture p{f.width, f.height, f.stride, f.timestampUs, {}, {}};
      p.y.assign(f.y, f.y + static_cast<std::size_t>(f.stride) * f.height);
      p.uv.assign(f.uv, f.uv + static_cast<std::size_t>(f.stride) * (f.height / 2));
      got.push_back(std::move(p));
    });
  }

  std::unique_ptr<VideoDecoder> decoder_;
  std::vector<Picture> got;
};

TEST_F(LibavDecoderTest, SixtyFramesGiveSixtyPicturesWithTheirOwnTimestamps) {
  const auto pictures = stream({.width = 320, .height = 240, .frames = 60, .gop = 30, .sliceThreads = 4});
  ASSERT_EQ(pictures.size(), 60u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::size_t before = got.size();
    ASSERT_TRUE(decode(pictures[i].data, 1'000'000 + i * 16'667)) << "frame " << i;
    // Low delay: every picture comes out of the call that fed it.
    ASSERT_EQ(got.size(), before + 1) << "frame " << i;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].timestampUs, static_cast<int64_t>(1'000'000 + i * 16'667)) << i;
    EXPECT_EQ(got[i].width, 320u);
    EXPECT_EQ(got[i].height, 240u);
    EXPECT_GE(got[i].stride, 320u);
  }
}

TEST_F(LibavDecoderTest, PicturesAreNv12WithTheEncodedContent) {
  const auto pictures = stream({.width = 320, .height = 240, .frames = 3, .gop = 30, .chromaU = 90, .chromaV = 200});
  for (std::size_t i = 0; i < pictures.size(); ++i) ASSERT_TRUE(decode(pictures[i].data, i));
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t f = 0; f < got.size(); ++f) {
    const Picture& p = got[f];
    long lumaError = 0;
    for (int y = 0; y < 240; y += 7) {
      for (int x = 0; x < 320; x += 5) {
        lumaError += std::abs(p.y[static_cast<std::size_t>(y) * p.stride + x] - test::h264Luma(x, y, static_cast<int>(f)));
      }
    }
    EXPECT_LT(lumaError / (35 * 64), 6) << "mean luma error of frame " << f;
    // U then V in every pair, on every chroma row, up to the visible width.
    for (uint32_t row = 0; row < p.height / 2; row += 11) {
      for (uint32_t x = 0; x < p.width / 2; x += 13) {
        EXPECT_NEAR(p.uv[row * p.stride + 2 * x], 90, 3) << row << "," << x;
        EXPECT_NEAR(p.uv[row * p.stride + 2 * x + 1], 200, 3) << row << "," << x;
      }
    }
  }
}

TEST_F(LibavDecoderTest, GarbageAndAPictureBeforeAnyIdrFailThenTheIdrDecodes) {
  const auto pictures = stream({.width = 320, .height = 240, .frames = 4, .gop = 30});
  ASSERT_FALSE(pictures[1].keyframe);
  const std::vector<std::vector<uint8_t>> refused = {
      {},
      {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0},
      {0x00, 0x00, 0x01, 0xff, 0x00},  // forbidden bit set
      pictures[1].data,                // a P picture with no IDR before it
      pictures[2].data,
  };
  for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_FALSE(decode(refused[i], i)) << "input " << i;
  EXPECT_TRUE(got.empty());

  ASSERT_TRUE(decode(pictures[0].data, 100));
  ASSERT_TRUE(decode(pictures[1].data, 101));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].timestampUs, 100);
  EXPECT_EQ(got[1].timestampUs, 101);
}

TEST_F(LibavDecoderTest, DamagedPictureAfterTheIdrDoesNotStopTheStream) {
  const auto pictures = stream({.width = 320, .height = 240, .frames = 40, .gop = 30});
  ASSERT_TRUE(decode(pictures[0].data, 0));
  std::vector<uint8_t> damaged = pictures[1].data;
  for (std::size_t i = damaged.size() / 3; i < damaged.size(); ++i) damaged[i] ^= 0x5a;
  decode(damaged, 1);  // may or may not give a picture; must not break the decoder
  ASSERT_TRUE(decode(pictures[30].data, 30)) << "the next IDR decodes";
  EXPECT_EQ(got.back().timestampUs, 30);
  EXPECT_EQ(got.back().width, 320u);
}

TEST_F(LibavDecoderTest, SizeChangeInMidStreamGivesPicturesOfTheNewSize) {
  const auto small = stream({.width = 320, .height = 240, .frames = 3, .gop = 30});
  const auto large = stream({.width = 640, .height = 362, .frames = 3, .gop = 30});
  for (std::size_t i = 0; i < small.size(); ++i) ASSERT_TRUE(decode(small[i].data, i));
  for (std::size_t i = 0; i < large.size(); ++i) ASSERT_TRUE(decode(large[i].data, 10 + i));
  ASSERT_EQ(got.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].width, 320u);
    EXPECT_EQ(got[i].height, 240u);
  }
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(got[i].width, 640u);
    EXPECT_EQ(got[i].height, 362u);
    EXPECT_GE(got[i].stride, 640u);
    EXPECT_EQ(got[i].timestampUs, static_cast<int64_t>(7 + i));
  }
}

}  // namespace
}  // namespace zorvane::ravozerade
