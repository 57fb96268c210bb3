#pragma once
// Stand-ins for the platform bundle's backends in tests of AgentCore: each
// counts what the agent asked of it, and the test sets what it answers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvane/core/agent_core.h"
#include "zorvane/core/audio.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/discovery.h"
#include "zorvane/core/input_capture.h"
#include "zorvane/core/input_injector.h"
#include "zorvane/core/platform.h"
#include "tests/support/agent/agent_access.h"

namespace zorvane::test {

class FakeCapture final : public core::IInputCapture {
 public:
  bool start(core::CaptureCallbacks callbacks) override;
  void stop() override;
  void setCursorLocked(bool) override {}
  core::ScreenRect screenBounds() override { return {0, 0, 1920, 1080}; }
  core::InputPermissions permissions() override;
  std::string backendName() override { return "fake-capture"; }

  // What the router's key callback answers (true: swallowed); false when
  // capture is not running.
  bool key(uint16_t usage, bool down);

  core::PermissionState state = core::PermissionState::Granted;
  std::string note;

 private:
  std::mutex mutex_;
  core::CaptureCallbacks callbacks_;
  bool running_ = false;
};

class FakeInjector final : public core::IInputInjector {
 public:
  bool injectKey(const core::KeyEvent&) override { return true; }
  bool injectPointer(const core::PointerEvent&) override { return true; }
  void releaseAll() override {}
  core::ScreenRect screenBounds() override { return {0, 0, 1920, 1080}; }
  core::InputPermissions permissions() override { return {core::PermissionState::Denied, inject, note}; }
  std::string backendName() override { return "fake-injector"; }

  core::PermissionState inject = core::PermissionState::Granted;
  std::string note;
};

class FakeClipboard final : public core::IClipboard {
 public:
  std::optional<core::ClipboardItem> read(bool, uint64_t) override { return std::nullopt; }
  bool write(const core::ClipboardItem&) override { return true; }
  uint64_t sequenceNumber() override {
    ++sequenceReads;
    return 1;
  }
  std::string backendName() override { return "fake-clipboard"; }

  std::atomic<uint64_t> sequenceReads{0};  // one per clipboard poll that ran
};

class FakeAudio final : public core::IAudioManager {
 public:
  std::vector<core::AudioDevice> listDevices() override;
  // Waits while `held` (checked every 10 ms), then makes the device the
  // default.
  bool setDefaultDevice(const std::string& id, bool output, std::string& error) override;
  std::string backendName() override { return "fake-audio"; }
  bool canSwitchDefault() override { return true; }

  std::vector<std::string> setCalls() const;
  // The thread each change was made on, in the same order.
  std::vector<std::thread::id> setThreads() const;
  std::atomic<int> listCalls{0};
  // A change that takes as long as the test holds it, so what happens
  // meanwhile is seen however slowly the test's own thread runs.
  std::atomic<bool> held{false};

 private:
  mutable std::mutex mutex_;
  std::vector<core::AudioDevice> devices_{{"spk-1", "Speakers", true, true}, {"hdmi-2", "DELL U2720Q", true, false},
                                          {"mic-1", "Microphone", false, true}};
  std::vector<std::string> setCalls_;
  std::vector<std::thread::id> setThreads_;
};

class FakeDiscovery final : public core::IDiscovery {
 public:
  bool start(const std::string&, const std::string&, uint16_t, std::function<void(const core::Candidate&)>) override {
    ++starts;
    return true;
  }
  void stop() override { ++stops; }
  std::string name() const override { return "fake"; }
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

// The parts of a bundle a test keeps its hands on after moving it in.
struct FakeBundle {
  core::Platform platform;
  FakeCapture* capture = nullptr;
  FakeInjector* injector = nullptr;
  FakeClipboard* clipboard = nullptr;
  FakeAudio* audio = nullptr;
  FakeDiscovery* discovery = nullptr;
};
// A "test" bundle with every fake above (no HID, no monitor backend).
FakeBundle makeFakeBundle();

// Options for an agent under test: its own folder, loopback only, an
// OS-chosen port, no discovery.
core::AgentOptions testAgentOptions(const std::filesystem::path& dataDir);

}  // namespace zorvane::test
