// The player's policy over a fake output whose queued-frame count the test
// sets: when it opens, reopens and closes, the 35 ms queue limit, what is
// written, dropped whole or cut to whole frames, and how a failing open is
// retried and reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravozerade/src/audio/audio_player.h"

namespace zorvane::ravozerade {
namespace {

// What the player did to its output, and what the output answers.
struct FakeDevice {
  std::vector<std::string> calls;          // "open 48000 2", "close", "write 480"
  std::vector<std::vector<int16_t>> writes;
  uint32_t bufferFrames = 2880;            // 60 ms at 48 kHz
  uint32_t queued = 0;
  bool failOpen = false;
  bool failPadding = false;
  bool open = false;
  int opens = 0;
};

class FakeOutput final : public IAudioOutput {
 public:
  explicit FakeOutput(FakeDevice& device) : d_(device) {}
  core::Result<uint32_t> open(uint32_t rate, uint8_t channels) override {
    d_.calls.push_back("open " + std::to_string(rate) + " " + std::to_string(channels));
    if (d_.failOpen) return core::fail("no device");
    d_.open = true;
    ++d_.opens;
    return d_.bufferFrames;
  }
  core::Result<uint32_t> queuedFrames() override {
    EXPECT_TRUE(d_.open) << "padding asked of a closed output";
    if (d_.failPadding) return core::fail("device invalidated");
    return d_.queued;
  }
  core::Status write(std::span<const int16_t> samples, uint32_t frames) override {
    EXPECT_TRUE(d_.open) << "write to a closed output";
    d_.calls.push_back("write " + std::to_string(frames));
    d_.writes.emplace_back(samples.begin(), samples.end());
    d_.queued += frames;
    return core::success();
  }
  void close() override {
    if (d_.open) d_.calls.push_back("close");
    d_.open = false;
  }

 private:
  FakeDevice& d_;
};

AudioPcm pcm(uint32_t rate, uint8_t channels, std::size_t samples, int16_t first = 1) {
  AudioPcm m;
  m.sampleRate = rate;
  m.channels = channels;
  for (std::size_t i = 0; i < samples; ++i) m.samples.push_back(static_cast<int16_t>(first + static_cast<int>(i)));
  return m;
}

class AudioPlayerTest : public ::testing::Test {
 protected:
  FakeDevice device;
  AudioPlayer player{std::make_unique<FakeOutput>(device)};
};

TEST_F(AudioPlayerTest, OpensOnTheFirstMessageAndReusesTheSameFormat) {
  EXPECT_TRUE(device.calls.empty()) << "closed at start";
  player.play(pcm(48000, 2, 960));
  device.queued = 0;
  player.play(pcm(48000, 2, 960));
  EXPECT_EQ(device.calls, (std::vector<std::string>{"open 48000 2", "write 480", "write 480"}));
  EXPECT_EQ(player.rate(), 48000u);
  EXPECT_EQ(player.channels(), 2u);
  EXPECT_EQ(player.bufferFrames(), 2880u);
}

TEST_F(AudioPlayerTest, ARateOrChannelChangeReopensTheOutput) {
  player.play(pcm(48000, 2, 960));
  device.queued = 0;
  player.play(pcm(44100, 2, 882));
  device.queued = 0;
  player.play(pcm(44100, 1, 441));
  device.queued = 0;
  player.play(pcm(44100, 1, 441));
  EXPECT_EQ(device.calls, (std::vector<std::string>{"open 48000 2", "write 480", "close", "open 44100 2", "write 441",
                                                    "close", "open 44100 1", "write 441", "write 441"}));
  EXPECT_EQ(player.channels(), 1u);
}

// At 48 kHz the limit is 1680 frames: a message is written while at most
// that many are queued, and dropped whole (never trimmed) above it or when
// it does not fit into the free part of the buffer.
TEST_F(AudioPlayerTest, QueueLimitAndFreeSpaceAt48kHz) {
  struct Case {
    const char* name;
    uint32_t queued;
    std::size_t samples;  // stereo
    bool written;
  };
  const Case cases[] = {
      {"nothing queued", 0, 960, true},
      {"exactly 35 ms queued", 1680, 960, true},
      {"one frame more than 35 ms", 1681, 960, false},
      {"far above", 2800, 2, false},
      {"fills the buffer exactly", 1680, 2 * 1200, true},
      {"one frame more than the free space", 1680, 2 * 1201, false},
  };
  for (const Case& c : cases) {
    FakeDevice d;
    AudioPlayer p(std::make_unique<FakeOutput>(d));
    d.queued = 0;
    p.open(48000, 2);
    d.queued = c.queued;
    p.play(pcm(48000, 2, c.samples));
    EXPECT_EQ(d.writes.size(), c.written ? 1u : 0u) << c.name;
    if (c.written && !d.writes.empty()) {
      EXPECT_EQ(d.writes[0].size(), c.samples) << c.name << ": written whole";
    }
    EXPECT_TRUE(d.open) << c.name << ": a dropped message leaves the output open";
  }
}

TEST_F(AudioPlayerTest, MessageArrivingWithMoreThan35msQueuedIsDroppedWholeAndTheNextOnePlays) {
  // Ten 10 ms messages at once: four fit under the limit (0, 480, 960,
  // 1440 queued before each), the fifth finds 1920 > 1680 and is dropped,
  // and so are the rest while nothing plays.
  for (int i = 0; i < 10; ++i) player.play(pcm(48000, 2, 960, static_cast<int16_t>(i * 1000)));
  ASSERT_EQ(device.writes.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(device.writes[i].front(), static_cast<int16_t>(i * 1000));
  // The device plays; the next message is written.
  device.queued = 400;
  player.play(pcm(48000, 2, 960, 7));
  ASSERT_EQ(device.writes.size(), 5u);
  EXPECT_EQ(device.writes.back().front(), 7);
}

TEST_F(AudioPlayerTest, OnlyWholeFramesPlay) {
  player.play(pcm(48000, 1, 5));  // mono, odd: all five
  player.play(pcm(48000, 2, 3));  // stereo, three samples: one frame
  player.play(pcm(48000, 2, 1));  // stereo, one sample: no whole frame
  ASSERT_EQ(device.writes.size(), 2u);
  EXPECT_EQ(device.writes[0].size(), 5u);
  EXPECT_EQ(device.writes[1], (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(device.calls.back(), "write 1");
}

TEST_F(AudioPlayerTest, EmptyMessagesAreIgnoredWithoutOpening) {
  player.play(pcm(48000, 2, 0));
  player.play(pcm(48000, 0, 10));
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(AudioPlayerTest, FailedPaddingQueryClosesAndTheNextMessageReopens) {
  player.play(pcm(48000, 2, 960));
  device.failPadding = true;
  player.play(pcm(48000, 2, 960, 50));
  EXPECT_FALSE(device.open);
  EXPECT_EQ(player.rate(), 0u);
  EXPECT_EQ(player.bufferFrames(), 0u);
  device.failPadding = false;
  device.queued = 0;
  player.play(pcm(48000, 2, 960, 90));
  EXPECT_EQ(device.calls,
            (std::vector<std::string>{"open 48000 2", "write 480", "close", "open 48000 2", "write 480"}));
  EXPECT_EQ(device.writes.back().front(), 90) << "the failed message was dropped, the next played";
}

// Without a device (or with one that refuses), 10 ms messages keep coming:
// the open is tried again only after waits of 1, 2, 4 and then 8 s, the
// messages in between are dropped without touching the device, and the
// failure is reported once. Once the device opens, the next outage is
// reported again and starts again from 1 s.
TEST(AudioPlayerRetries, FailedOpensWaitLongerEachTimeAndAreReportedOncePerOutage) {
  using Clock = std::chrono::steady_clock;
  FakeDevice device;
  device.failOpen = true;
  Clock::time_point now{};
  std::vector<std::string> reports;
  AudioPlayerHooks hooks;
  hooks.reportFailure = [&](const std::string& text) { reports.push_back(text); };
  hooks.now = [&] { return now; };
  AudioPlayer player(std::make_unique<FakeOutput>(device), hooks);
  auto openCalls = [&] { return std::count(device.calls.begin(), device.calls.end(), "open 48000 2"); };
  auto at = [](long ms) { return Clock::time_point(std::chrono::milliseconds(ms)); };

  std::vector<long> attempts;
  for (long ms = 0; ms < 23000; ms += 10) {
    now = at(ms);
    const auto before = openCalls();
    player.play(pcm(48000, 2, 960));
    if (openCalls() > before) attempts.push_back(ms);
  }
  EXPECT_EQ(attempts, (std::vector<long>{0, 1000, 3000, 7000, 15000}));
  EXPECT_EQ(reports, (std::vector<std::string>{"no device"}));
  EXPECT_TRUE(device.writes.empty());
  EXPECT_EQ(player.rate(), 0u);

  // The device is back: the next try (8 s after the last) opens and plays.
  device.failOpen = false;
  now = at(23000);
  player.play(pcm(48000, 2, 960, 3));
  ASSERT_EQ(device.writes.size(), 1u);
  EXPECT_EQ(device.writes[0].front(), 3);

  // It goes away: the output closes, the reopen fails and is reported, and
  // the wait starts at 1 s again.
  device.failPadding = true;
  device.queued = 0;
  now = at(23010);
  player.play(pcm(48000, 2, 960));
  device.failPadding = false;
  device.failOpen = true;
  now = at(23020);
  player.play(pcm(48000, 2, 960));
  EXPECT_EQ(reports.size(), 2u);
  const auto failedAt = openCalls();
  now = at(24010);
  player.play(pcm(48000, 2, 960));
  EXPECT_EQ(openCalls(), failedAt) << "not before 1 s";
  now = at(24020);
  player.play(pcm(48000, 2, 960));
  EXPECT_EQ(openCalls(), failedAt + 1);
  EXPECT_EQ(reports.size(), 2u);
}

TEST(AudioPlayer, DestructorClosesTheOutput) {
  FakeDevice device;
  {
    AudioPlayer player(std::make_unique<FakeOutput>(device));
    player.play(pcm(48000, 2, 4));
    EXPECT_TRUE(device.open);
  }
  EXPECT_FALSE(device.open);
  EXPECT_EQ(device.calls.back(), "close");
}

}  // namespace
}  // namespace zorvane::ravozerade
