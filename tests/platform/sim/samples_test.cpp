// The sample simulated devices that `scripts/run --sim` gives the program:
// with the four variables pointing at copies of them, the Linux platform
// bundle has every simulated device, and each shows what the samples hold.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "zorvane/core/platform.h"

namespace zorvane::platform {
namespace {

TEST(SampleDevices, TheBundleHasThemAll) {
  test::TempDir dir;
  const std::filesystem::path samples = std::filesystem::path(ZV_SOURCE_DIR) / "tests/platform/sim/fixtures/samples";
  const std::pair<const char*, const char*> files[] = {
      {"ZV_SIM_MONITORS", "monitors.json"},
      {"ZV_SIM_AUDIO", "audio.json"},
      {"ZV_SIM_CLIPBOARD", "clipboard.json"},
      {"ZV_SIM_INPUT", "input.json"},
  };
  // Copies, as the script makes: the monitors and audio files keep state.
  test::ScopedEnvironment env;
  for (const auto& [variable, file] : files) {
    std::filesystem::copy_file(samples / file, dir / file);
    env.set(variable, (dir / file).c_str());
  }
  core::Platform p = makePlatform();
  ASSERT_TRUE(p.capture);
  ASSERT_TRUE(p.injector);
  ASSERT_TRUE(p.clipboard);
  ASSERT_TRUE(p.audio);
  ASSERT_TRUE(p.monitor);

  EXPECT_EQ(p.audio->listDevices().size(), 3u);
  const std::optional<core::ClipboardItem> text = p.clipboard->read(false, 0);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->data.begin(), text->data.end()), "Hello from the sample clipboard");
  EXPECT_EQ(p.monitor->enumerateMonitors().size(), 2u);
}

}  // namespace
}  // namespace zorvane::platform
