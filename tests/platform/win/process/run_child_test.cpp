// runChildProcess with real Windows children: exit codes pass through, a
// crash code and a child past its limit map to their own results, and the
// audio child modes of the product answer with their documented exit codes.

#include "core/src/process/run_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zorvane/core/audio_child.h"

namespace zorvane::core::process {
namespace {

using namespace std::chrono_literals;

// The real process port, started on the program the test names instead of
// this test program.
class LauncherAt final : public IProcessLauncher {
 public:
  explicit LauncherAt(std::string path) : path_(std::move(path)) {}
  Result<std::string> ownExecutablePath() override { return path_; }
  Result<std::unique_ptr<IChildProcess>> spawn(const SpawnRequest& request) override {
    return spawnChild(request);
  }

 private:
  std::string path_;
};

TEST(WinRunChild, ExitCodesCrashesAndTimeOuts) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::chrono::milliseconds limit;
    int expected;
  };
  const Case cases[] = {
      {"exit 0", {"exit", "0"}, 60s, 0},
      {"exit 4", {"exit", "4"}, 60s, 4},
      {"exit 255", {"exit", "255"}, 60s, 255},
      {"access violation", {"crash"}, 60s, kChildCrashed},
      {"past its limit", {"hang"}, 1500ms, kChildTimedOut},
  };
  LauncherAt launcher(ZV_TOOL_zv_win_child);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runChildProcess(launcher, c.arguments, c.limit), c.expected);
  }
}

TEST(WinRunChild, AProgramThatCannotStartIsAStartFailure) {
  LauncherAt launcher(std::string(ZV_WIN_SOURCE_DIR) + "\\no-such-program.exe");
  EXPECT_EQ(runChildProcess(launcher, {"exit", "0"}, 60s), kChildStartFailed);
}

// The product's own audio child modes. Both make the audio-policy object
// before anything else, so without it (Wine) every run ends with that code.
TEST(WinAudioChild, ExitCodesAgainstTheAudioPolicyInterface) {
  LauncherAt app(ZV_APP_PATH);
  const int selftest = runChildProcess(app, {"--zv-audio-selftest"}, 60s);
  if (selftest == kAudioChildNoPolicy) {
    EXPECT_EQ(runChildProcess(app, {"--zv-audio-set"}, 60s), kAudioChildNoPolicy);
    GTEST_SKIP() << "Wine does not implement the audio-policy interface (IPolicyConfig): "
                    "--zv-audio-selftest and --zv-audio-set exit with "
                 << kAudioChildNoPolicy;
  }
  if (selftest == kAudioSelftestFailed) {
    GTEST_SKIP() << "no default audio output (no sound device): --zv-audio-selftest exits with " << selftest;
  }
  EXPECT_EQ(selftest, kAudioChildOk);
  EXPECT_EQ(runChildProcess(app, {"--zv-audio-set"}, 60s), kAudioSetMissingArgs);
  EXPECT_EQ(runChildProcess(app, {"--zv-audio-set", "{0.0.0.00000000}.{x}"}, 60s), kAudioSetMissingArgs);
  // An endpoint that does not exist cannot become the default.
  EXPECT_EQ(runChildProcess(app, {"--zv-audio-set", "{0.0.0.00000000}.{no-such-endpoint}", "out"}, 60s),
            kAudioSetRoleFailed);
}

}  // namespace
}  // namespace zorvane::core::process
