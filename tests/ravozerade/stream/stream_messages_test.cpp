// The stream messages as bytes on the wire: each decoder against a table of
// hand-written messages at and around its limits, and each encoder against
// the exact bytes it must give. The inputs are written out byte by byte, not
// made with the encoders, so a mistake in the shared byte order shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ravozerade/src/stream/stream_messages.h"

namespace zorvane::ravozerade {
namespace {

using Bytes = std::vector<uint8_t>;

// Resize keeps the head bytes and fills up to size with fill, so pad({8}, 13) is type 8 followed
// by twelve 0xAB.
Bytes pad(Bytes head, std::size_t size, uint8_t fill = 0xAB) {
  head.resize(size, fill);
  return head;
}

// type 1, version, width 1920, height 1080, 60 Hz, reserved 0x04030201, codec
Bytes videoConfig(uint8_t version = 1, uint16_t width = 1920, uint16_t height = 1080, uint8_t codec = 1) {
  // 13 bytes: type, version, width u16, height u16, refresh u16 (3C 00 = 60), reserved u32 (01 02
  // 03 04 read little-endian as 0x04030201) and codec.
  return {1,
          version,
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(height >> 8),
          0x3C,
          0x00,
          0x01,
          0x02,
          0x03,
          0x04,
          codec};
}

// Only byte 0 is read: a single byte of 1 or 3 is enough, 0 and 11 fall outside the known range,
// and an empty message has no type.
TEST(StreamMessages, PeekTypeKnowsTheTenTypesOnly) {
  struct Case {
    Bytes message;
    std::optional<StreamMsgType> type;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{0}, std::nullopt},
      {{11}, std::nullopt},
      {{255, 1, 2}, std::nullopt},
      {{1}, StreamMsgType::VideoConfig},
      {{3}, StreamMsgType::KeyframeRequest},
      {{7, 0, 0, 0}, StreamMsgType::KeyInput},
      {{10}, StreamMsgType::AudioUdpOffer},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peekType(c.message), c.type) << ::testing::PrintToString(c.message);
  }
}

TEST(StreamMessages, VideoConfigChecks) {
  struct Case {
    const char* what;
    Bytes message;
    bool accepted;
  };
  Bytes extra = videoConfig();
  extra.insert(extra.end(), {9, 9, 9});
  Bytes twelve = videoConfig();
  // Drops the codec byte, leaving 12.
  twelve.pop_back();
  // The cases require version 1, codec 1 and sides of at least 16, with 16 itself accepted.
  const Case cases[] = {
      {"13 bytes", videoConfig(), true},
      {"12 bytes", twelve, false},
      {"empty", {}, false},
      {"another type", pad({8}, 13), false},
      {"version 2", videoConfig(2), false},
      {"version 0", videoConfig(0), false},
      {"codec 2", videoConfig(1, 1920, 1080, 2), false},
      {"width 15", videoConfig(1, 15, 1080), false},
      {"height 15", videoConfig(1, 1920, 15), false},
      {"16 by 16", videoConfig(1, 16, 16), true},
      {"extra bytes after byte 12", extra, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseVideoConfig(c.message).has_value(), c.accepted) << c.what;
  }
  // Trailing bytes do not shift the fields; they are all read from bytes 0 to 12.
  auto config = parseVideoConfig(extra);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->width, 1920);
  EXPECT_EQ(config->height, 1080);
  EXPECT_EQ(config->refreshHz, 60);
  EXPECT_EQ(config->reserved, 0x04030201u);
  EXPECT_EQ(config->codec, 1);
}

TEST(StreamMessages, VideoConfigDefaults) {
  const VideoConfig config;
  EXPECT_EQ(config.width, 0);
  EXPECT_EQ(config.height, 0);
  EXPECT_EQ(config.refreshHz, 60);
  EXPECT_EQ(config.reserved, 0u);
  EXPECT_EQ(config.codec, 1);
}

TEST(StreamMessages, StatsNeedTwentyOneBytes) {
  // One type byte and five u32 fields make 21 bytes; 10 27 is 0x2710 = 10000, 20 4E is 20000 and
  // 88 13 is 5000.
  Bytes stats = {8,                       //
                 0x10, 0x27, 0x00, 0x00,  // median 10000
                 0x20, 0x4E, 0x00, 0x00,  // p95 20000
                 0x88, 0x13, 0x00, 0x00,  // 5000 kbit/s
                 0x3C, 0x00, 0x00, 0x00,  // 60 fps
                 0xFF, 0xFF, 0xFF, 0xFF};  // dropped: the whole u32 range
  ASSERT_EQ(stats.size(), 21u);
  auto parsed = parseStats(stats);
  ASSERT_TRUE(parsed);
  // The fields compare in the order median, p95, bit rate, frame rate, dropped.
  EXPECT_EQ(*parsed, (StreamStats{10000, 20000, 5000, 60, 0xFFFFFFFFu}));

  EXPECT_FALSE(parseStats(Bytes(stats.begin(), stats.end() - 1))) << "20 bytes";
  Bytes longer = stats;
  longer.push_back(7);
  EXPECT_TRUE(parseStats(longer)) << "bytes after 21 are ignored";
  stats[0] = 9;
  EXPECT_FALSE(parseStats(stats)) << "another type";
}

TEST(StreamMessages, AudioPcmChecks) {
  // type 9, rate (u32), channels, samples
  auto pcm = [](uint32_t rate, uint8_t channels, Bytes samples) {
    // A 6-byte head of type, u32 rate and channel count, followed by 2-byte samples.
    Bytes m = {9, static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate >> 16),
               static_cast<uint8_t>(rate >> 24), channels};
    m.insert(m.end(), samples.begin(), samples.end());
    return m;
  };
  struct Case {
    const char* what;
    Bytes message;
    bool accepted;
  };
  // The table requires at least one whole sample, an even number of sample bytes, a rate from 8000
  // to 192000 Hz inclusive and 1 or 2 channels.
  const Case cases[] = {
      {"6 bytes (no sample)", pcm(48000, 2, {}), false},
      {"7 bytes (half a sample)", pcm(48000, 2, {1}), false},
      {"9 bytes (odd rest)", pcm(48000, 2, {1, 2, 3}), false},
      {"8 bytes at 8000 Hz mono", pcm(8000, 1, {1, 2}), true},
      {"7999 Hz", pcm(7999, 1, {1, 2}), false},
      {"192000 Hz", pcm(192000, 2, {1, 2}), true},
      {"192001 Hz", pcm(192001, 2, {1, 2}), false},
      {"0 channels", pcm(48000, 0, {1, 2}), false},
      {"3 channels", pcm(48000, 3, {1, 2}), false},
      {"5 bytes", Bytes{9, 0x80, 0xBB, 0, 0}, false},
      {"another type", pad({8, 0x80, 0xBB, 0, 0, 2}, 8), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseAudioPcm(c.message).has_value(), c.accepted) << c.what;
  }

  // 34 12 read little-endian is 0x1234.
  auto one = parseAudioPcm(pcm(8000, 1, {0x34, 0x12}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->sampleRate, 8000u);
  EXPECT_EQ(one->channels, 1);
  EXPECT_EQ(one->samples, (std::vector<int16_t>{0x1234}));

  // Signed little-endian samples; three of them in stereo stay three.
  auto three = parseAudioPcm(pcm(44100, 2, {0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->samples, (std::vector<int16_t>{-1, -32768, 32767}));

  const AudioPcm defaults;
  EXPECT_EQ(defaults.sampleRate, 48000u);
  EXPECT_EQ(defaults.channels, 2);
  EXPECT_TRUE(defaults.samples.empty());
}

TEST(StreamMessages, AudioUdpOfferIsExactlyThirtyFiveBytes) {
  // 5F BA read little-endian is 0xBA5F = 47711; the 32 key bytes run from A0 to BF.
  Bytes offer = {10, 0x5F, 0xBA};  // port 47711
  for (uint8_t i = 0; i < 32; ++i) offer.push_back(static_cast<uint8_t>(0xA0 + i));
  auto parsed = parseAudioUdpOffer(offer);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->port, 47711);
  EXPECT_EQ(parsed->key[0], 0xA0);
  EXPECT_EQ(parsed->key[31], 0xBF);

  EXPECT_FALSE(parseAudioUdpOffer(Bytes(offer.begin(), offer.end() - 1))) << "34 bytes";
  Bytes longer = offer;
  longer.push_back(0);
  // Unlike VideoConfig and stats, the offer refuses bytes beyond 35.
  EXPECT_FALSE(parseAudioUdpOffer(longer)) << "36 bytes";
  offer[0] = 9;
  EXPECT_FALSE(parseAudioUdpOffer(offer)) << "another type";
}

TEST(StreamMessages, DecodersRefuseEveryOtherTypeAndEveryShortPrefix) {
  // A valid message of each decoded type, cut at every length below its
  // minimum, or given another type byte, decodes to nothing.
  Bytes offer = pad({10, 1, 0}, 35);
  const std::pair<int, Bytes> valid[] = {
      {1, videoConfig()},
      {8, pad({8}, 21)},
      {9, Bytes{9, 0x80, 0xBB, 0, 0, 1, 0, 0}},
      {10, offer},
  };
  // The default branch stands for type 10, the only other entry in the table.
  auto decodes = [](int type, const Bytes& m) {
    switch (type) {
      case 1: return parseVideoConfig(m).has_value();
      case 8: return parseStats(m).has_value();
      case 9: return parseAudioPcm(m).has_value();
      default: return parseAudioUdpOffer(m).has_value();
    }
  };
  for (const auto& [type, message] : valid) {
    EXPECT_TRUE(decodes(type, message)) << "type " << type;
    // Every length from 0 up to one short of the valid message, including the empty message.
    for (std::size_t size = 0; size < message.size(); ++size) {
      EXPECT_FALSE(decodes(type, Bytes(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(size))))
          << "type " << type << " cut to " << size;
    }
    // All 255 other values of byte 0, with the rest of the message unchanged.
    for (int other = 0; other < 256; ++other) {
      if (other == type) continue;
      Bytes changed = message;
      changed[0] = static_cast<uint8_t>(other);
      EXPECT_FALSE(decodes(type, changed)) << "type " << type << " with type byte " << other;
    }
  }
}

// Each encoder writes its type byte followed by its fields little-endian. For example, -120 as a
// two's-complement u16 is 0xFF88, written 88 FF.
TEST(StreamMessages, EncodersGiveTheExactBytes) {
  struct Case {
    const char* what;
    Bytes bytes;
    Bytes expected;
  };
  const Case cases[] = {
      {"KeyframeRequest", encodeKeyframeRequest(), {0x03}},
      {"ScrollInput(-120, 0)", encodeScrollInput({-120, 0}), {0x06, 0x88, 0xFF, 0x00, 0x00}},
      {"ScrollInput(0, 240)", encodeScrollInput({0, 240}), {0x06, 0x00, 0x00, 0xF0, 0x00}},
      {"ScrollInput(extremes)", encodeScrollInput({-32768, 32767}), {0x06, 0x00, 0x80, 0xFF, 0x7F}},
      {"KeyInput(0x04, down)", encodeKeyInput({0x04, true}), {0x07, 0x04, 0x00, 0x01}},
      {"KeyInput(0xE0, up)", encodeKeyInput({0xE0, false}), {0x07, 0xE0, 0x00, 0x00}},
      {"KeyInput(0x1234, down)", encodeKeyInput({0x1234, true}), {0x07, 0x34, 0x12, 0x01}},
      {"PointerInput", encodePointerInput({0x1234, 0xFFFF, 0x05}), {0x05, 0x34, 0x12, 0xFF, 0xFF, 0x05}},
      {"FrameShown",
       encodeFrameShown({0x04030201u, 0x0C0B0A0908070605ull}),
       {0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}},
      {"FrameShown(max)",
       encodeFrameShown({0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull}),
       {0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, c.expected) << c.what;
  }
}

TEST(StreamMessages, ByteWriterIsLittleEndianAndChains) {
  ByteWriter w;
  // Each call returns the writer, so calls chain; the widths 1, 2, 4 and 8 add up to 15 bytes.
  w.u8(0x01).u16(0x0302).u32(0x07060504).u64(0x0F0E0D0C0B0A0908ull);
  EXPECT_EQ(w.bytes(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(w.take().size(), 15u);
}

}  // namespace
}  // namespace zorvane::ravozerade
