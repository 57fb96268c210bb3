#include "core/src/input/hook_capture.h"

#include <future>
#include <utility>

#include "core/src/input/hook_translate.h"
#include "core/src/process/thread_name.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

std::atomic<HookCapture*> activeCapture{nullptr};

uint64_t packPoint(CursorPoint p) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32) | static_cast<uint32_t>(p.y);
}

CursorPoint unpackPoint(uint64_t word) {
  return CursorPoint{static_cast<int32_t>(static_cast<uint32_t>(word >> 32)),
                     static_cast<int32_t>(static_cast<uint32_t>(word))};
}

}  // namespace

HookCapture::HookCapture(std::unique_ptr<IHookPort> port, std::string backendName,
                         InputPermissions permissions)
    : port_(std::move(port)),
      backendName_(std::move(backendName)),
      permissions_(std::move(permissions)) {}

HookCapture::~HookCapture() { stop(); }

bool HookCapture::start(CaptureCallbacks callbacks) {
  std::lock_guard control(controlMutex_);
  if (running_.load()) return true;
  endHookThread();

  callbacks_ = std::move(callbacks);
  // The hook procedures reach this capture only once both hooks are in (see
  // below): a hook installed before the other failed never runs a callback.

  auto promise = std::make_shared<std::promise<HookInstall>>();
  std::future<HookInstall> outcome = promise->get_future();
  hookThread_ = std::thread([this, promise] {
    process::nameThisThread("zv-input-hook");
    bool reported = false;
    port_->run([&](HookInstall install) {
      if (reported) return;
      reported = true;
      promise->set_value(install);
    });
    if (!reported) promise->set_value(HookInstall{false, 0});
  });

  HookInstall install = outcome.get();
  if (!install.installed) {
    log(LogLevel::Error, "input",
        "SetWindowsHookEx failed (" + std::to_string(install.errorCode) + ")");
    // Half installed (the keyboard hook in, the mouse hook refused) is not
    // installed: end the hook thread, which removes what it installed.
    endHookThread();
    callbacks_ = CaptureCallbacks{};
    return false;
  }
  activeCapture.store(this, std::memory_order_release);
  running_.store(true);
  return true;
}

void HookCapture::endHookThread() {
  if (!hookThread_.joinable()) return;
  port_->quit();
  hookThread_.join();
}

void HookCapture::stop() {
  {
    std::lock_guard control(controlMutex_);
    endHookThread();
  }
  {
    std::lock_guard cursor(cursorMutex_);
    if (cursorLocked_.exchange(false)) port_->clipCursor(std::nullopt);
  }
  running_.store(false);
  HookCapture* self = this;
  activeCapture.compare_exchange_strong(self, nullptr);
}

void HookCapture::setCursorLocked(bool locked) {
  std::lock_guard cursor(cursorMutex_);
  if (cursorLocked_.load() == locked) return;
  if (locked) {
    CursorPoint at = port_->cursorPosition();
    // The lock point is in place before the hook thread can see the flag.
    lockPoint_.store(packPoint(at), std::memory_order_relaxed);
    cursorLocked_.store(true, std::memory_order_release);
    port_->clipCursor(ScreenRect{at.x, at.y, at.x + 1, at.y + 1});
  } else {
    cursorLocked_.store(false, std::memory_order_release);
    port_->clipCursor(std::nullopt);
  }
}

ScreenRect HookCapture::screenBounds() { return port_->virtualScreen(); }

InputPermissions HookCapture::permissions() { return permissions_; }

std::string HookCapture::backendName() { return backendName_; }

bool HookCapture::dispatchKey(const RawKeyHook& raw) {
  HookCapture* self = activeCapture.load(std::memory_order_acquire);
  if (self == nullptr || raw.extraInfo == kInjectedInputMarker) return false;
  return self->onKey(raw);
}

bool HookCapture::dispatchMouse(const RawMouseHook& raw) {
  HookCapture* self = activeCapture.load(std::memory_order_acquire);
  if (self == nullptr || raw.extraInfo == kInjectedInputMarker) return false;
  return self->onMouse(raw);
}

bool HookCapture::onKey(const RawKeyHook& raw) {
  std::optional<KeyEvent> ev = translateKey(raw);
  if (!ev || !callbacks_.onKey) return false;
  // An exception must not unwind through the system's hook dispatch.
  try {
    return callbacks_.onKey(*ev);
  } catch (...) {
    return false;
  }
}

bool HookCapture::onMouse(const RawMouseHook& raw) {
  const bool locked = cursorLocked_.load(std::memory_order_acquire);
  const CursorPoint origin = unpackPoint(locked ? lockPoint_.load(std::memory_order_relaxed)
                                                : previousPoint_.load(std::memory_order_relaxed));
  PointerEvent ev = translateMouse(raw, buttons_, origin);
  buttons_ = ev.buttons;
  // While locked every raw point is relative to the lock point; the point
  // seen before the lock stays the origin for the first move after it.
  if (!locked) previousPoint_.store(packPoint(CursorPoint{raw.x, raw.y}), std::memory_order_relaxed);
  if (!callbacks_.onPointer) return false;
  try {
    return callbacks_.onPointer(ev);
  } catch (...) {
    return false;
  }
}

}  // namespace zorvane::core
