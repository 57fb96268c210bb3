#pragma once
// Keyboard and mouse capture over low-level hooks: the shared logic of every
// hook-based backend, above the narrow IHookPort.
//
// The hook path (dispatchKey / dispatchMouse up to the callback) takes no
// lock, allocates nothing and never waits: the system removes a low-level
// hook whose procedure is slow, silently, and from then on nothing is
// captured. The only time spent there beyond the translation is the
// callback's own.
//
// The system calls hook procedures without a context pointer, so the capture
// that was started last is reached through one process-wide pointer; the
// hook procedures do nothing while it is null.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/src/input/hook_events.h"
#include "core/src/input/hook_port.h"
#include "zorvane/core/input_capture.h"

namespace zorvane::core {

class HookCapture final : public IInputCapture {
 public:
  HookCapture(std::unique_ptr<IHookPort> port, std::string backendName,
              InputPermissions permissions);
  ~HookCapture() override;

  HookCapture(const HookCapture&) = delete;
  HookCapture& operator=(const HookCapture&) = delete;

  bool start(CaptureCallbacks callbacks) override;
  void stop() override;
  void setCursorLocked(bool locked) override;
  ScreenRect screenBounds() override;
  InputPermissions permissions() override;
  std::string backendName() override;

  // Called by the hook procedures on the hook thread; true = swallow the
  // event. Events that carry the injected-input marker always pass.
  static bool dispatchKey(const RawKeyHook& raw);
  static bool dispatchMouse(const RawMouseHook& raw);

 private:
  bool onKey(const RawKeyHook& raw);
  bool onMouse(const RawMouseHook& raw);
  void endHookThread();

  std::unique_ptr<IHookPort> port_;
  const std::string backendName_;
  const InputPermissions permissions_;

  // Installed before the hook thread starts and not replaced while it runs,
  // so the hook thread reads them without a lock.
  CaptureCallbacks callbacks_;
  std::mutex controlMutex_;  // start and stop
  std::thread hookThread_;
  std::atomic<bool> running_{false};

  std::mutex cursorMutex_;  // lock and unlock, so the clip matches the flag
  std::atomic<bool> cursorLocked_{false};
  // x and y packed into one word each, so the hook thread never sees half of
  // a point that another thread is writing.
  std::atomic<uint64_t> lockPoint_{0};
  std::atomic<uint64_t> previousPoint_{0};
  uint8_t buttons_ = 0;  // hook thread only
};

}  // namespace zorvane::core
