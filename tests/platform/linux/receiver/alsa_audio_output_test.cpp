// The ALSA output over ALSA's "null" device (part of alsa-lib's own
// configuration, no sound card needed): it opens with a buffer of about
// 60 ms, reports what is queued, takes writes and closes. Skipped where
// alsa-lib has no such device.

#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/receiver/alsa_audio_output.h"

namespace zorvane::ravozerade {
namespace {

TEST(AlsaAudioOutput, NullDeviceOpensPlaysAndCloses) {
  auto output = makeAlsaAudioOutput("null");
  auto buffer = output->open(48000, 2);
  if (!buffer) GTEST_SKIP() << "ALSA's null device cannot be opened here: " << buffer.error();
  EXPECT_GE(*buffer, 48000u * 20 / 1000) << "a buffer in the order of the 60 ms asked for";
  EXPECT_LE(*buffer, 48000u * 200 / 1000);
  auto queued = output->queuedFrames();
  ASSERT_TRUE(queued) << queued.error();
  EXPECT_LE(*queued, *buffer);
  const std::vector<int16_t> samples(960, 100);
  EXPECT_TRUE(output->write(samples, 480));
  EXPECT_TRUE(output->queuedFrames());
  output->close();
  EXPECT_FALSE(output->queuedFrames()) << "closed";
  // Reopens with another format.
  auto again = output->open(44100, 1);
  ASSERT_TRUE(again) << again.error();
  output->close();
}

TEST(AlsaAudioOutput, UnknownDeviceFailsToOpenWithItsName) {
  auto output = makeAlsaAudioOutput("zv_no_such_device");
  auto buffer = output->open(48000, 2);
  ASSERT_FALSE(buffer);
  EXPECT_NE(buffer.error().find("zv_no_such_device"), std::string::npos) << buffer.error();
  EXPECT_FALSE(output->queuedFrames());
}

}  // namespace
}  // namespace zorvane::ravozerade
