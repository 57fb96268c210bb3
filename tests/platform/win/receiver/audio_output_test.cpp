// The WASAPI output: the default render endpoint in shared mode with
// automatic PCM conversion. Where the system has no output device (Wine
// without a sound driver, a server without audio) the test says so and is
// skipped; a failure to open must then be a clean, named failure.

#include <gtest/gtest.h>

#include <vector>

#include "ravozerade/src/audio/audio_output.h"
#include "ravozerade/src/audio/audio_player.h"

namespace zorvane::ravozerade {
namespace {

TEST(WasapiAudioOutput, DefaultDeviceOpensInSharedModeTakesPcmAndCloses) {
  auto output = makeAudioOutput();
  auto buffer = output->open(48000, 2);
  if (!buffer) {
    EXPECT_FALSE(buffer.error().empty());
    EXPECT_FALSE(output->queuedFrames()) << "nothing stays open after a failed open";
    GTEST_SKIP() << "no default audio output here: " << buffer.error();
  }
  // 60 ms asked for; the engine may round up to its own period.
  EXPECT_GE(*buffer, 48000u * 50 / 1000);
  EXPECT_LE(*buffer, 48000u * 250 / 1000);
  auto queued = output->queuedFrames();
  ASSERT_TRUE(queued) << queued.error();
  EXPECT_LE(*queued, *buffer);
  const std::vector<int16_t> silence(2 * 480, 0);
  auto written = output->write(silence, 480);
  EXPECT_TRUE(written) << written.error();
  output->close();
  EXPECT_FALSE(output->queuedFrames());
  // A format the mix format is not: converted by the audio engine.
  auto mono = output->open(22050, 1);
  EXPECT_TRUE(mono) << mono.error();
  output->close();
}

TEST(WasapiAudioOutput, PlayerOverTheRealOutputNeverFailsLoudly) {
  // With or without a device: play drops what it cannot write.
  AudioPlayer player;
  AudioPcm pcm;
  pcm.sampleRate = 48000;
  pcm.channels = 2;
  pcm.samples.assign(960, 0);
  for (int i = 0; i < 10; ++i) player.play(pcm);
  player.close();
  EXPECT_EQ(player.rate(), 0u);
}

}  // namespace
}  // namespace zorvane::ravozerade
