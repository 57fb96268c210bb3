// ZorvaneApp's audio child modes as real processes over the simulated
// endpoints of ZV_SIM_AUDIO, and the audio backend changing the default
// through them: the exit codes of each mode and fault, and the text the
// backend gives for each.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "core/src/audio/endpoint_audio_manager.h"
#include "core/src/process/child_process.h"
#include "platform/sim/audio/sim_audio.h"
#include "tests/support/process/child_process.h"
#include "tests/support/process/process_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

namespace zorvane::core::audio {
namespace {

using namespace std::chrono_literals;
using platform::sim::loadSimAudio;

// The four endpoint ids the fixture file lists: kMic is its only entry with output false, and
// kDock is written with the state unplugged.
constexpr const char* kSpeakers = "{0.0.0.00000000}.{5b3f2e1a-0d4c-4b8e-9a77-1c2d3e4f5a6b}";
constexpr const char* kHdmi = "{0.0.0.00000000}.{9e8d7c6b-5a49-4837-a625-14f3e2d1c0b9}";
constexpr const char* kMic = "{0.0.1.00000000}.{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}";
constexpr const char* kDock = "{0.0.0.00000000}.{d0c0d0c0-0000-4000-8000-d0c0d0c0d0c0}";

// The state file, named by ZV_SIM_AUDIO for the test's duration; child
// faults go into "child".
class AudioFixture {
 public:
  // extra is pasted after the defaults object and before the closing brace, so it must begin with
  // a comma; for example R"(, "child": {"crash": true})" adds a top-level child member.
  explicit AudioFixture(const std::string& extra = "") {
    // All three output roles start on the speakers and the input console role on the microphone,
    // so a change to HDMI shows in the output row.
    const std::string s = kSpeakers, h = kHdmi, d = kDock, m = kMic;
    test::writeText(path(), R"j({"endpoints": [
        {"id": ")j" + s + R"j(", "name": "Speakers (Realtek(R) Audio)", "output": true},
        {"id": ")j" + h + R"j(", "name": "DELL U2720Q (NVIDIA High Definition Audio)", "output": true},
        {"id": ")j" + d + R"j(", "name": "Dock", "output": true, "state": "unplugged"},
        {"id": ")j" + m + R"j(", "name": "Microphone Array", "output": false}],
      "defaults": {"output": {"console": ")j" + s + R"j(", "multimedia": ")j" + s + R"j(", "communications": ")j" + s +
                                R"j("},
                   "input": {"console": ")j" + m + R"j("}})j" + extra + "}");
    ::setenv("ZV_SIM_AUDIO", path().c_str(), 1);
  }
  // Unsetting keeps one case's file from reaching the next test; each loop iteration below builds
  // and destroys its own fixture.
  ~AudioFixture() { ::unsetenv("ZV_SIM_AUDIO"); }
  std::filesystem::path path() const { return dir_ / "audio.json"; }

 private:
  test::TempDir dir_;
};

// The exit code of one run of the program, or nothing when a signal ended it.
std::optional<int> runProgram(const std::vector<std::string>& arguments) {
  test::ChildProcess child;
  // A failed start returns -12345, which matches no expected code, so the case fails instead of
  // passing as a signal's nullopt.
  if (!child.start(ZV_APP_PATH, arguments)) return -12345;
  return child.wait(60s);
}

TEST(AudioChildModes, ExitCodesForEachArgumentSetAndFault) {
  struct Case {
    const char* what;
    std::string faults;  // members of the file's top level, after a comma
    std::vector<std::string> arguments;
    std::optional<int> code;
  };
  // Expected codes as the table gives them: 0 success, 5 missing arguments, 2 no policy (checked
  // before the arguments), 4 a failed role or unknown endpoint, 3 a failed self-test query, and
  // nullopt a crash.
  const Case cases[] = {
      {"set", "", {"--zv-audio-set", kHdmi, "out"}, 0},
      {"set, direction not examined", "", {"--zv-audio-set", kMic, "out"}, 0},
      {"set without direction", "", {"--zv-audio-set", kHdmi}, 5},
      {"set without id", "", {"--zv-audio-set"}, 5},
      {"no policy", R"(, "child": {"policy_fails": true})", {"--zv-audio-set", kHdmi, "out"}, 2},
      {"no policy comes before missing arguments", R"(, "child": {"policy_fails": true})", {"--zv-audio-set", kHdmi},
       2},
      {"one role fails", R"(, "child": {"failing_role": "multimedia"})", {"--zv-audio-set", kHdmi, "out"}, 4},
      {"unknown endpoint", "", {"--zv-audio-set", "{0.0.0.00000000}.{none}", "out"}, 4},
      {"crash", R"(, "child": {"crash": true})", {"--zv-audio-set", kHdmi, "out"}, std::nullopt},
      {"selftest", "", {"--zv-audio-selftest"}, 0},
      {"selftest, no policy", R"(, "child": {"policy_fails": true})", {"--zv-audio-selftest"}, 2},
      {"selftest, format call fails", R"(, "child": {"format_fails": true})", {"--zv-audio-selftest"}, 3},
      {"selftest, crash", R"(, "child": {"crash": true})", {"--zv-audio-selftest"}, std::nullopt},
  };
  // Each case writes a fresh file with its own faults and points ZV_SIM_AUDIO at it.
  for (const Case& c : cases) {
    AudioFixture fixture(c.faults);
    EXPECT_EQ(runProgram(c.arguments), c.code) << c.what;
  }
  // No default output endpoint: the self-test has nothing to ask about.
  AudioFixture fixture(R"(, "enumerator_fails": false)");
  // The file is loaded, its output defaults are cleared and it is saved back, so the child finds
  // no default output endpoint and the self-test exits with 3.
  auto state = loadSimAudio(fixture.path());
  ASSERT_TRUE(state);
  // defaults[0] is the output row, whose three roles the next test reads as defaults[0][0] to
  // [0][2]; defaults[1] is the input row.
  state->defaults[0] = {};
  ASSERT_TRUE(platform::sim::saveSimAudio(fixture.path(), *state).ok());
  EXPECT_EQ(runProgram({"--zv-audio-selftest"}), 3);
  // Every run above was waited for, so none may remain as a zombie.
  EXPECT_TRUE(test::ownZombies().empty());
}

TEST(AudioChildModes, WithoutEndpointsThereIsNoPolicy) {
  ::unsetenv("ZV_SIM_AUDIO");
  EXPECT_EQ(runProgram({"--zv-audio-set", kHdmi, "out"}), 2);
  EXPECT_EQ(runProgram({"--zv-audio-selftest"}), 2);
}

TEST(AudioChildModes, SetChangesAllThreeRolesOfItsDirection) {
  // communications is the third role: console and multimedia are set before it fails, so [0][0]
  // and [0][1] become HDMI, [0][2] keeps the speakers, and the exit code is 4.
  AudioFixture fixture(R"(, "child": {"failing_role": "communications"})");
  EXPECT_EQ(runProgram({"--zv-audio-set", kHdmi, "out"}), 4);
  const auto state = loadSimAudio(fixture.path());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->defaults[0][0], kHdmi);
  EXPECT_EQ(state->defaults[0][1], kHdmi) << "roles after a failed one are still set";
  EXPECT_EQ(state->defaults[0][2], kSpeakers);
  // An output change leaves the input default on the microphone.
  EXPECT_EQ(state->defaults[1][0], kMic);
}

// Only the exact switch as the first argument is a child mode; anything else
// starts the application, which without a display reports GLFW's error and
// ends with 1 (in a data and runtime folder of its own).
TEST(AudioChildModes, OtherFirstArgumentsRunTheProgramNormally) {
  test::TempDir dir;
  // None of these is the exact switch as first argument: a plain option, the switch with a suffix,
  // the switch in capitals, and the switch behind an empty first argument.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--background"}, std::vector<std::string>{"--zv-audio-set-x", kHdmi, "out"},
        std::vector<std::string>{"--ZV-AUDIO-SELFTEST"}, std::vector<std::string>{"", "--zv-audio-selftest"}}) {
    // env -u removes both display variables, so GLFW finds no display and the program's first
    // output line reports the error.
    std::vector<std::string> all = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                    "LOCALAPPDATA=" + dir.path().string(),
                                    "XDG_RUNTIME_DIR=" + dir.path().string(), ZV_APP_PATH};
    all.insert(all.end(), args.begin(), args.end());
    test::ChildProcess child;
    ASSERT_TRUE(child.start("/usr/bin/env", all));
    const std::optional<std::string> line = child.readLine(30s);
    ASSERT_TRUE(line) << args[0];
    EXPECT_NE(line->find("GLFW error"), std::string::npos) << *line;
    EXPECT_EQ(child.wait(30s), std::optional<int>(1));
  }
}

// The real process port, with the product program as "this program" (the
// test program is not zorvaneapp); counts the children it starts.
class AppLauncher final : public process::IProcessLauncher {
 public:
  // Returns the product's path, so the manager starts the application's child mode instead of this
  // test binary.
  Result<std::string> ownExecutablePath() override { return std::string(ZV_APP_PATH); }
  Result<std::unique_ptr<process::IChildProcess>> spawn(const process::SpawnRequest& request) override {
    // The counter rises before spawning, so a failed spawn still counts.
    ++spawns;
    return process::spawnChild(request);
  }
  int spawns = 0;
};

class AudioBackend {
 public:
  // The manager owns the launcher; launcher_ keeps a raw pointer to read spawns and stays valid
  // while manager_ lives.
  explicit AudioBackend(const AudioFixture& fixture) {
    auto launcher = std::make_unique<AppLauncher>();
    launcher_ = launcher.get();
    manager_ = std::make_unique<EndpointAudioManager>(platform::sim::makeSimAudioEndpoints(fixture.path()),
                                                      std::move(launcher));
  }
  // Forwards to the manager, so backend->setDefaultDevice reads as a call on the manager.
  EndpointAudioManager* operator->() { return manager_.get(); }
  int spawns() const { return launcher_->spawns; }

 private:
  AppLauncher* launcher_ = nullptr;
  std::unique_ptr<EndpointAudioManager> manager_;
};

TEST(AudioBackendWithChild, ChangesTheDefaultThroughARealChild) {
  AudioFixture fixture;
  AudioBackend backend(fixture);
  std::string error;
  ASSERT_TRUE(backend->setDefaultDevice(kHdmi, true, error)) << error;
  // Exactly one spawn: the change goes through one child.
  EXPECT_EQ(backend.spawns(), 1);
  const std::vector<AudioDevice> devices = backend->listDevices();
  // Three devices: the unplugged dock is left out, while the microphone is listed as the default
  // input.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].id, kSpeakers);
  EXPECT_FALSE(devices[0].isDefault);
  EXPECT_EQ(devices[1].id, kHdmi);
  EXPECT_TRUE(devices[1].isDefault);
  EXPECT_EQ(devices[1].name, "DELL U2720Q (NVIDIA High Definition Audio)");
  EXPECT_EQ(devices[2].id, kMic);
  EXPECT_TRUE(devices[2].isDefault);
  EXPECT_EQ(backend->backendName(), "simulated-endpoints");
  // The child has exited and been reaped by the time setDefaultDevice returns.
  EXPECT_TRUE(test::ownChildren().empty());
}

TEST(AudioBackendWithChild, EachFaultGivesItsText) {
  struct Case {
    const char* what;
    std::string faults;
    std::string id;
    bool output;
    std::string error;
    int spawns;
  };
  // The spawn count shows where each case stops: 0 means the id was refused before any child
  // started, and 1 means a child ran and its result or the read-back failed.
  const Case cases[] = {
      {"unplugged", "", kDock, true, kNotFoundText, 0},
      {"capture as output", "", kMic, true, kNotFoundText, 0},
      {"unknown", "", "{0.0.0.00000000}.{none}", true, kNotFoundText, 0},
      {"no enumerator", R"(, "enumerator_fails": true)", kHdmi, true, kNotFoundText, 0},
      {"crash", R"(, "child": {"crash": true})", kHdmi, true, kCrashedText, 1},
      {"no policy", R"(, "child": {"policy_fails": true})", kHdmi, true, "audio helper failed (code 2)", 1},
      {"one role fails", R"(, "child": {"failing_role": "console"})", kHdmi, true, "audio helper failed (code 4)", 1},
      {"apply ignored", R"(, "child": {"ignore_set": true})", kHdmi, true, kNotAppliedText, 1},
      {"read-back fails", R"(, "default_query_fails": true)", kHdmi, true, kReadBackText, 1},
  };
  for (const Case& c : cases) {
    AudioFixture fixture(c.faults);
    AudioBackend backend(fixture);
    std::string error;
    EXPECT_FALSE(backend->setDefaultDevice(c.id, c.output, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(backend.spawns(), c.spawns) << c.what;
  }
  EXPECT_TRUE(test::ownChildren().empty());
}

TEST(AudioBackendWithChild, AHungChildIsEndedAfterEightSeconds) {
  AudioFixture fixture(R"(, "child": {"hang": true})");
  AudioBackend backend(fixture);
  std::string error;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(backend->setDefaultDevice(kHdmi, true, error));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(error, kTimedOutText);
  // The lower bound shows the backend waited the full eight seconds; the upper bound shows the
  // hang did not hold it beyond that plus the kill.
  EXPECT_GE(took, 8000ms);
  EXPECT_LT(took, 20s);
  EXPECT_TRUE(test::ownChildren().empty()) << "the hung child is ended and reaped";
  const auto state = loadSimAudio(fixture.path());
  ASSERT_TRUE(state);
  // The hung child set nothing, so the console output default still names the speakers.
  EXPECT_EQ(state->defaults[0][0], kSpeakers) << "the default is unchanged";
}

}  // namespace
}  // namespace zorvane::core::audio
