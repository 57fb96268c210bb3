/*
 * Implements the fakes that need a lock or logic. FakeCapture hands key presses to the router's
 * callback while it is started. FakeAudio keeps a device list and logs each default change along
 * with its thread. makeFakeBundle moves all five fakes into a Platform and keeps raw pointers for
 * the test.
 */
#include "tests/support/agent/agent_fakes.h"

#include <thread>

namespace zorvane::test {

bool FakeCapture::start(core::CaptureCallbacks callbacks) {
  std::lock_guard lock(mutex_);
  // A second start while already running keeps the first callbacks and does not replace them.
  if (!running_) callbacks_ = std::move(callbacks);
  running_ = true;
  return true;
}

void FakeCapture::stop() {
  std::lock_guard lock(mutex_);
  running_ = false;
  callbacks_ = {};
}

core::InputPermissions FakeCapture::permissions() { return {state, core::PermissionState::Denied, note}; }

bool FakeCapture::key(uint16_t usage, bool down) {
  std::function<bool(const core::KeyEvent&)> onKey;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    // The callback is copied so it runs without mutex_ held, which lets it call start or stop
    // without deadlocking.
    onKey = callbacks_.onKey;
  }
  return onKey && onKey(core::KeyEvent{0x07, usage, down});
}

std::vector<core::AudioDevice> FakeAudio::listDevices() {
  ++listCalls;
  std::lock_guard lock(mutex_);
  return devices_;
}

bool FakeAudio::setDefaultDevice(const std::string& id, bool output, std::string& error) {
  while (held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard lock(mutex_);
  setCalls_.push_back(id);
  setThreads_.push_back(std::this_thread::get_id());
  bool found = false;
  for (core::AudioDevice& device : devices_) {
    if (device.output != output) continue;
    // Only devices of the requested direction change. Asking for output "hdmi-2" clears "spk-1"
    // but leaves input "mic-1" as default.
    device.isDefault = device.id == id;
    found = found || device.isDefault;
  }
  // An unknown id still clears every default of that direction before failing.
  if (!found) error = "audio device not found or not active";
  return found;
}

std::vector<std::string> FakeAudio::setCalls() const {
  std::lock_guard lock(mutex_);
  return setCalls_;
}

std::vector<std::thread::id> FakeAudio::setThreads() const {
  std::lock_guard lock(mutex_);
  return setThreads_;
}

FakeBundle makeFakeBundle() {
  FakeBundle bundle;
  bundle.platform.name = "test";
  auto capture = std::make_unique<FakeCapture>();
  auto injector = std::make_unique<FakeInjector>();
  auto clipboard = std::make_unique<FakeClipboard>();
  auto audio = std::make_unique<FakeAudio>();
  auto discovery = std::make_unique<FakeDiscovery>();
  // Pointers are taken before the moves empty the unique_ptrs. They stay valid while the Platform
  // owns the objects.
  bundle.capture = capture.get();
  bundle.injector = injector.get();
  bundle.clipboard = clipboard.get();
  bundle.audio = audio.get();
  bundle.discovery = discovery.get();
  bundle.platform.capture = std::move(capture);
  bundle.platform.injector = std::move(injector);
  bundle.platform.clipboard = std::move(clipboard);
  bundle.platform.audio = std::move(audio);
  bundle.platform.discovery = std::move(discovery);
  return bundle;
}

core::AgentOptions testAgentOptions(const std::filesystem::path& dataDir) {
  core::AgentOptions options;
  options.dataDir = dataDir;
  options.port = 0;
  options.discovery = false;
  options.loopbackOnly = true;
  return options;
}

}  // namespace zorvane::test
