// The audio backend's own logic over a fake endpoint list and a fake child:
// the order and marks of the list, the checks before a child is started,
// the child's arguments, and the text for every way a change can fail.

#include "core/src/audio/endpoint_audio_manager.h"

#include <gtest/gtest.h>

#include <map>

#include "core/src/process/run_child.h"
#include "tests/support/log_watch.h"
#include "zorvane/core/logger.h"

namespace zorvane::core::audio {
namespace {

using namespace std::chrono_literals;

// One endpoint as the fake system holds it: `output` false makes it a capture endpoint, and
// `active` false keeps it out of every listing while `findEndpoint` still reports it.
struct FakeEndpoint {
  std::string id;
  std::string name;
  bool output = true;
  bool active = true;
};

// The system's endpoints as plain data; the fake child changes `defaults`
// the way a real one would.
struct FakeSystem {
  std::vector<FakeEndpoint> endpoints;
  // Keyed by direction, true for output and false for input; a nullopt value, or a key never set,
  // means that direction has no default.
  std::map<bool, std::optional<std::string>> defaults;
  bool enumeratorFails = false;
  bool defaultQueryFails = false;
  // Fails only the capture list, so a listing can still return the outputs.
  bool listFails = false;
  // Counts every `open` call, including the ones that then fail.
  int opens = 0;
};

class FakeSession final : public IEndpointSession {
 public:
  explicit FakeSession(FakeSystem& system) : system_(system) {}
  Result<std::vector<Endpoint>> activeEndpoints(bool output) override {
    // Only the input direction fails; this is how ListKeepsWhatItCouldRead gets exactly the two
    // outputs back.
    if (system_.listFails && !output) return fail("no capture list");
    std::vector<Endpoint> out;
    for (const FakeEndpoint& e : system_.endpoints) {
      // Inactive endpoints are dropped here, which is why five endpoints list as four.
      if (e.output == output && e.active) out.push_back({e.id, e.name});
    }
    return out;
  }
  Result<std::optional<std::string>> defaultEndpoint(bool output) override {
    if (system_.defaultQueryFails) return fail("no default query");
    // `operator[]` turns an unset direction into nullopt rather than a failure.
    return system_.defaults[output];
  }
  // Unlike `activeEndpoints`, this also finds inactive endpoints and reports their state and
  // direction; an unknown id gives nullopt.
  std::optional<EndpointFacts> findEndpoint(const std::string& id) override {
    for (const FakeEndpoint& e : system_.endpoints) {
      if (e.id == id) return EndpointFacts{e.active, e.output};
    }
    return std::nullopt;
  }

 private:
  FakeSystem& system_;
};

class FakeEndpoints final : public IAudioEndpoints {
 public:
  explicit FakeEndpoints(FakeSystem& system) : system_(system) {}
  Result<std::unique_ptr<IEndpointSession>> open() override {
    // Counted before the failure check, so a failed open is counted too.
    ++system_.opens;
    if (system_.enumeratorFails) return fail("no enumerator");
    return std::unique_ptr<IEndpointSession>(std::make_unique<FakeSession>(system_));
  }
  std::string backendName() override { return "fake"; }

 private:
  FakeSystem& system_;
};

// A child that has already ended with a chosen status, or one that never
// ends until terminated.
class FakeChild final : public process::IChildProcess {
 public:
  FakeChild(std::optional<process::ExitStatus> status, bool& terminated) : status_(status), terminated_(terminated) {}
  int64_t id() const override { return 4242; }
  process::IByteOutput* input() override { return nullptr; }
  process::IByteInput* output() override { return nullptr; }
  void closeInput() override {}
  void closeOutput() override {}
  bool alive() override { return !status_; }
  // The timeout is ignored: a planned status comes back at once, and nullopt plays a child that is
  // still running after any wait.
  std::optional<process::ExitStatus> wait(std::chrono::milliseconds) override { return status_; }
  void terminate() override {
    terminated_ = true;
    // Marks the launcher's flag and gives the child an abnormal status with code 9, so `alive`
    // turns false.
    status_ = process::ExitStatus{9, true};
  }

 private:
  std::optional<process::ExitStatus> status_;
  bool& terminated_;
};

struct ChildPlan {
  bool startFails = false;
  std::optional<process::ExitStatus> status = process::ExitStatus{0, false};
  bool applies = true;  // on a clean exit, the default becomes the requested id
};

class FakeLauncher final : public process::IProcessLauncher {
 public:
  FakeLauncher(FakeSystem& system, ChildPlan& plan) : system_(system), plan_(plan) {}
  Result<std::string> ownExecutablePath() override { return std::string("/opt/zorvane/zorvaneapp"); }
  Result<std::unique_ptr<process::IChildProcess>> spawn(const process::SpawnRequest& request) override {
    // Recorded before the start can fail, so tests see every attempt and its arguments.
    requests.push_back(request);
    if (plan_.startFails) return fail("spawn failed");
    // Only a clean exit (code 0, not abnormal) with `applies` set and exactly three arguments
    // changes the default. For example {"--zv-audio-set", "{...}.{hdmi}", "out"} sets
    // `defaults[true]` to the hdmi id; any third argument other than "out" sets the input default.
    if (plan_.applies && plan_.status && plan_.status->code == 0 && !plan_.status->abnormal &&
        request.arguments.size() == 3) {
      system_.defaults[request.arguments[2] == "out"] = request.arguments[1];
    }
    // Every child shares the plan's status and the launcher's `terminated` flag.
    return std::unique_ptr<process::IChildProcess>(std::make_unique<FakeChild>(plan_.status, terminated));
  }
  std::vector<process::SpawnRequest> requests;
  bool terminated = false;

 private:
  FakeSystem& system_;
  ChildPlan& plan_;
};

class AudioManagerTest : public ::testing::Test {
 protected:
  AudioManagerTest() {
    system_.endpoints = {
        {"{0.0.1.00000000}.{mic}", "Microphone", false, true},
        {"{0.0.0.00000000}.{spk}", "Speakers", true, true},
        {"{0.0.0.00000000}.{hdmi}", "", true, true},
        {"{0.0.0.00000000}.{off}", "Unplugged", true, false},
        {"{0.0.1.00000000}.{usb}", "USB Headset", false, true},
    };
    // Speakers start as the output default and USB Headset as the input default; Microphone and
    // hdmi are not defaults.
    system_.defaults[true] = "{0.0.0.00000000}.{spk}";
    system_.defaults[false] = "{0.0.1.00000000}.{usb}";
  }

  // Each call builds a fresh manager and repoints `launcher_`. The raw pointer is only good while
  // that manager owns the launcher, and the fakes read `system_` and `plan_` live, so changes made
  // later still reach them.
  EndpointAudioManager manager() {
    auto launcher = std::make_unique<FakeLauncher>(system_, plan_);
    launcher_ = launcher.get();
    return EndpointAudioManager(std::make_unique<FakeEndpoints>(system_), std::move(launcher));
  }

  FakeSystem system_;
  ChildPlan plan_;
  FakeLauncher* launcher_ = nullptr;
};

TEST_F(AudioManagerTest, ListsOutputsFirstWithOnlyTheConsoleDefaultsMarked) {
  EndpointAudioManager m = manager();
  const std::vector<AudioDevice> devices = m.listDevices();
  ASSERT_EQ(devices.size(), 4u) << "the inactive endpoint is not listed";
  // Outputs come before inputs and keep the fake's order within each direction (spk before hdmi,
  // mic before usb); an empty name stays empty.
  const std::vector<std::tuple<std::string, std::string, bool, bool>> expected = {
      {"{0.0.0.00000000}.{spk}", "Speakers", true, true},
      {"{0.0.0.00000000}.{hdmi}", "", true, false},
      {"{0.0.1.00000000}.{mic}", "Microphone", false, false},
      {"{0.0.1.00000000}.{usb}", "USB Headset", false, true},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(devices[i].id, std::get<0>(expected[i])) << i;
    EXPECT_EQ(devices[i].name, std::get<1>(expected[i])) << i;
    EXPECT_EQ(devices[i].output, std::get<2>(expected[i])) << i;
    EXPECT_EQ(devices[i].isDefault, std::get<3>(expected[i])) << i;
  }
  EXPECT_EQ(m.backendName(), "fake");
  EXPECT_TRUE(m.canSwitchDefault());
}

TEST_F(AudioManagerTest, ListKeepsWhatItCouldRead) {
  {
    system_.defaultQueryFails = true;
    EndpointAudioManager m = manager();
    const std::vector<AudioDevice> devices = m.listDevices();
    EXPECT_EQ(devices.size(), 4u);
    for (const AudioDevice& d : devices) EXPECT_FALSE(d.isDefault) << d.id;
  }
  {
    system_.defaultQueryFails = false;
    system_.listFails = true;  // the capture list cannot be had
    EndpointAudioManager m = manager();
    const std::vector<AudioDevice> devices = m.listDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_TRUE(devices[0].output && devices[1].output);
  }
  {
    // `listFails` is still set from the block above, but the failed open comes first, so nothing
    // is listed.
    system_.enumeratorFails = true;
    EndpointAudioManager m = manager();
    EXPECT_TRUE(m.listDevices().empty());
  }
}

// What a listing cannot read reaches the log (the window's Logs tab shows
// it), at error level: once while the same trouble lasts (the window asks
// for the list every second), and again when it comes back after a listing
// that went well.
TEST_F(AudioManagerTest, WhatAListingCannotReadIsLoggedOnceWhileItLasts) {
  struct Case {
    const char* what;
    // A pointer to member naming the FakeSystem flag that the case switches on through
    // `system_.*c.fault`.
    bool FakeSystem::*fault;
    std::string logged;
  };
  const Case cases[] = {
      {"no enumerator", &FakeSystem::enumeratorFails, "Audio devices cannot be listed: no enumerator"},
      {"no capture list", &FakeSystem::listFails, "Audio input devices cannot be listed: no capture list"},
      {"no default query", &FakeSystem::defaultQueryFails,
       "The default audio output device cannot be read: no default query; "
       "The default audio input device cannot be read: no default query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogWatch log;
    EndpointAudioManager m = manager();
    // Counts the audio entries with the case's text, and checks that every audio entry has that
    // text at error level, so any other audio message fails the case.
    const auto logged = [&] {
      int n = 0;
      for (const LogEntry& e : log.entries("audio")) {
        EXPECT_EQ(e.message, c.logged);
        EXPECT_EQ(e.level, LogLevel::Error);
        n += e.message == c.logged ? 1 : 0;
      }
      return n;
    };
    system_.*c.fault = true;
    // Three failing listings in a row must leave a single entry.
    for (int i = 0; i < 3; ++i) (void)m.listDevices();
    EXPECT_EQ(logged(), 1) << log.dump();
    system_.*c.fault = false;
    EXPECT_EQ(m.listDevices().size(), 4u);
    EXPECT_EQ(logged(), 1) << "a listing that went well says nothing";
    system_.*c.fault = true;
    (void)m.listDevices();
    EXPECT_EQ(logged(), 2) << "the trouble is back";
    // Cleared because `system_` is shared by all cases; each case gets its own manager and log
    // watch.
    system_.*c.fault = false;
  }
}

TEST_F(AudioManagerTest, IdsRefusedBeforeAnyChildStarts) {
  struct Case {
    std::string id;
    bool output;
  };
  // The last id is built with length 23 so that a NUL follows the 22 characters of the speakers
  // id; the plain char-pointer constructor would drop it.
  const Case cases[] = {
      {"{0.0.0.00000000}.{off}", true},   // not active
      {"{0.0.1.00000000}.{mic}", true},   // a capture endpoint as the default output
      {"{0.0.0.00000000}.{spk}", false},  // and the other way round
      {"{0.0.0.00000000}.{gone}", true},  // unknown
      {"", true},
      {"{0.0.0.00000000}.{spk}\" --zv-ddc-worker \"", true},
      {"{0.0.0.00000000}.{spk}\n", true},
      {std::string("{0.0.0.00000000}.{spk}\0", 23), true},
  };
  EndpointAudioManager m = manager();
  // Ids that a control character or quote would smuggle past the lookup are
  // refused even when the system would know them.
  system_.endpoints.push_back({"{0.0.0.00000000}.{spk}\" --zv-ddc-worker \"", "Q", true, true});
  for (const Case& c : cases) {
    std::string error;
    // Every refusal gives the same not-found text, and none of them starts a child.
    EXPECT_FALSE(m.setDefaultDevice(c.id, c.output, error)) << c.id;
    EXPECT_EQ(error, kNotFoundText) << c.id;
  }
  EXPECT_TRUE(launcher_->requests.empty());
}

TEST_F(AudioManagerTest, ASuccessfulChangeRunsTheChildAndReadsTheDefaultBack) {
  EndpointAudioManager m = manager();
  // Preset so the test can show that success leaves `error` untouched.
  std::string error = "untouched";
  ASSERT_TRUE(m.setDefaultDevice("{0.0.0.00000000}.{hdmi}", true, error));
  EXPECT_EQ(error, "untouched");
  ASSERT_EQ(launcher_->requests.size(), 1u);
  const process::SpawnRequest& r = launcher_->requests[0];
  EXPECT_EQ(r.program, "/opt/zorvane/zorvaneapp");
  EXPECT_EQ(r.arguments, (std::vector<std::string>{"--zv-audio-set", "{0.0.0.00000000}.{hdmi}", "out"}));
  EXPECT_FALSE(r.pipes);

  ASSERT_TRUE(m.setDefaultDevice("{0.0.1.00000000}.{mic}", false, error));
  EXPECT_EQ(launcher_->requests.back().arguments.back(), "in");
  // The launcher's apply step changed the input default, and the manager read it back.
  EXPECT_EQ(*system_.defaults[false], "{0.0.1.00000000}.{mic}");
}

TEST_F(AudioManagerTest, EveryFailureHasItsOwnText) {
  struct Case {
    const char* what;
    ChildPlan plan;
    bool defaultQueryFails;
    std::string error;
  };
  // Rows of `plan` are {startFails, status, applies}. A failed start reports code -1000, a nonzero
  // clean exit reports its own code, a nullopt status is a hang, and `applies` false leaves
  // speakers as the default, so the change counts as not applied.
  const Case cases[] = {
      {"start failed", {true, process::ExitStatus{0, false}, true}, false, "audio helper failed (code -1000)"},
      {"crash", {false, process::ExitStatus{11, true}, true}, false, kCrashedText},
      {"hang", {false, std::nullopt, true}, false, kTimedOutText},
      {"no policy", {false, process::ExitStatus{2, false}, true}, false, "audio helper failed (code 2)"},
      {"a role failed", {false, process::ExitStatus{4, false}, true}, false, "audio helper failed (code 4)"},
      {"ignored", {false, process::ExitStatus{0, false}, false}, false, kNotAppliedText},
      {"no read-back", {false, process::ExitStatus{0, false}, true}, true, kReadBackText},
  };
  for (const Case& c : cases) {
    plan_ = c.plan;
    system_.defaultQueryFails = c.defaultQueryFails;
    // Reset because an earlier case may have left hdmi as the output default.
    system_.defaults[true] = "{0.0.0.00000000}.{spk}";
    EndpointAudioManager m = manager();
    std::string error;
    EXPECT_FALSE(m.setDefaultDevice("{0.0.0.00000000}.{hdmi}", true, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // A child is terminated only when its status is nullopt, meaning the wait ran out.
    EXPECT_EQ(launcher_->terminated, !c.plan.status.has_value()) << c.what << ": only a hung child is ended";
  }
}

TEST_F(AudioManagerTest, ReadBackWithNoDefaultLeftFails) {
  // The child says yes, but the direction has no default afterwards.
  plan_.applies = false;
  // No output default at all, and the child does not apply one, so the read-back finds nothing.
  system_.defaults[true] = std::nullopt;
  EndpointAudioManager m = manager();
  std::string error;
  EXPECT_FALSE(m.setDefaultDevice("{0.0.0.00000000}.{hdmi}", true, error));
  EXPECT_EQ(error, kReadBackText);
}

TEST(EndpointIds, PlausibleOnesPass) {
  EXPECT_TRUE(isPlausibleEndpointId("{0.0.0.00000000}.{b3f8fa53-0004-438e-9003-51a46e139bfc}"));
  // Backslashes, spaces and a trailing backslash all pass.
  EXPECT_TRUE(isPlausibleEndpointId("SWD\\MMDEVAPI\\{0.0.0.00000000}.{x} with spaces\\"));
  EXPECT_TRUE(isPlausibleEndpointId("Lautsprecher \xC3\xBC"));  // UTF-8 passes
  // Empty ids, quotes, tabs, carriage returns and DEL (0x7F) are refused.
  for (const char* bad : {"", "a\"b", "a\tb", "a\rb", "\x7F"}) EXPECT_FALSE(isPlausibleEndpointId(bad)) << bad;
}

}  // namespace
}  // namespace zorvane::core::audio
