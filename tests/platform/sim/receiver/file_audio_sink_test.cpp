// The simulated audio output: a device that consumes in real time (here by
// a clock the test moves) and records what it was given.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/sim/receiver/file_audio_sink.h"
#include "tests/support/receiver/audio_sink_file.h"
#include "tests/support/temp_dir.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Returns n samples counting up from first, so a recorded write can be checked value by value.
std::vector<int16_t> ramp(std::size_t n, int16_t first) {
  std::vector<int16_t> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<int16_t>(first + static_cast<int>(i)));
  return v;
}

class FileAudioSinkTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Clock::time_point now = Clock::now();
  // The clock returns the fixture's now, so the test sets how much time has passed by moving it;
  // dir and now are declared first because the sink uses both.
  std::unique_ptr<IAudioOutput> sink = makeFileAudioSink(dir / "sink.jsonl", [this] { return now; });
};

TEST_F(FileAudioSinkTest, QueuedFramesFallAsTimePassesAndADryDeviceStartsFromNow) {
  auto buffer = sink->open(48000, 2);
  ASSERT_TRUE(buffer) << buffer.error();
  // The buffer holds 60 ms: 48000 * 0.06 = 2880 frames.
  EXPECT_EQ(*buffer, 2880u) << "60 ms at 48 kHz";
  EXPECT_EQ(*sink->queuedFrames(), 0u);
  // write takes interleaved samples and a frame count: 960 samples make 480 stereo frames.
  ASSERT_TRUE(sink->write(ramp(960, 0), 480));
  EXPECT_EQ(*sink->queuedFrames(), 480u);
  ASSERT_TRUE(sink->write(ramp(960, 0), 480));
  EXPECT_EQ(*sink->queuedFrames(), 960u);
  // 5 ms at 48 kHz is 240 frames, so 960 - 240 = 720 remain.
  now += 5ms;  // 240 frames played
  EXPECT_EQ(*sink->queuedFrames(), 720u);
  // 15 ms more is 720 frames, which empties the queue.
  now += 15ms;
  EXPECT_EQ(*sink->queuedFrames(), 0u);
  now += 100ms;  // dry for a while: the silence is not owed
  EXPECT_EQ(*sink->queuedFrames(), 0u);
  // The idle 100 ms is not charged against new audio: the 48 frames queue in full, and 1 ms (48
  // frames) plays them.
  ASSERT_TRUE(sink->write(ramp(96, 0), 48));
  EXPECT_EQ(*sink->queuedFrames(), 48u);
  now += 1ms;
  EXPECT_EQ(*sink->queuedFrames(), 0u);
}

TEST_F(FileAudioSinkTest, RefusesMoreThanItsBufferHolds) {
  ASSERT_TRUE(sink->open(48000, 1));
  // Time does not move here, so nothing drains: with 2000 of 2880 frames queued, 880 fit and 881
  // do not.
  ASSERT_TRUE(sink->write(ramp(2000, 0), 2000));
  EXPECT_FALSE(sink->write(ramp(881, 0), 881));
  EXPECT_TRUE(sink->write(ramp(880, 0), 880));
}

TEST_F(FileAudioSinkTest, RecordsOpensWritesAndClosesInOrder) {
  ASSERT_TRUE(sink->open(48000, 2));
  ASSERT_TRUE(sink->write(ramp(4, -2), 2));
  sink->close();
  // The second close adds no record: the file holds six, not seven.
  sink->close();  // harmless
  ASSERT_TRUE(sink->open(22050, 1));
  ASSERT_TRUE(sink->write(ramp(3, 100), 3));
  // Destroying the open sink writes the closing record.
  sink.reset();  // closes
  const auto records = test::readAudioSink(dir / "sink.jsonl");
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].event, "open");
  EXPECT_EQ(records[0].rate, 48000u);
  EXPECT_EQ(records[0].channels, 2u);
  EXPECT_EQ(records[0].bufferFrames, 2880u);
  EXPECT_EQ(records[1].event, "write");
  EXPECT_EQ(records[1].frames, 2u);
  EXPECT_EQ(records[1].samples, (std::vector<int16_t>{-2, -1, 0, 1}));
  EXPECT_EQ(records[2].event, "close");
  EXPECT_EQ(records[3].rate, 22050u);
  // 60 ms at 22050 Hz is 1323 frames.
  EXPECT_EQ(records[3].bufferFrames, 1323u);
  EXPECT_EQ(records[4].samples, (std::vector<int16_t>{100, 101, 102}));
  EXPECT_EQ(records[5].event, "close");
}

TEST_F(FileAudioSinkTest, UnwritableFileIsAnOutputThatCannotOpen) {
  // Without the missing folder the file cannot be created, so open fails, and so do queuedFrames
  // and write afterwards.
  auto bad = makeFileAudioSink(dir / "missing" / "sink.jsonl");
  EXPECT_FALSE(bad->open(48000, 2));
  EXPECT_FALSE(bad->queuedFrames());
  EXPECT_FALSE(bad->write(ramp(2, 0), 1));
}

}  // namespace
}  // namespace zorvane::ravozerade
