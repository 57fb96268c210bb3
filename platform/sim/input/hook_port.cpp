#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/input/hook_port.h"

#include <algorithm>
#include <utility>

#include "core/src/input/hook_capture.h"

namespace zorvane::platform::sim {

void SimHookHost::failInstall(uint32_t errorCode) {
  std::lock_guard lock(mutex_);
  installError_ = errorCode;
}

void SimHookHost::setVirtualScreen(core::ScreenRect rect) {
  std::lock_guard lock(mutex_);
  screen_ = rect;
  cursor_ = confine(cursor_);
}

void SimHookHost::setCursor(core::CursorPoint at) {
  std::lock_guard lock(mutex_);
  cursor_ = confine(at);
}

core::CursorPoint SimHookHost::cursor() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::optional<core::ScreenRect> SimHookHost::clip() const {
  std::lock_guard lock(mutex_);
  return clip_;
}

bool SimHookHost::hooksInstalled() const {
  std::lock_guard lock(mutex_);
  return hooksInstalled_;
}

std::thread::id SimHookHost::hookThread() const {
  std::lock_guard lock(mutex_);
  return hookThread_;
}

core::CursorPoint SimHookHost::confine(core::CursorPoint at) const {
  core::ScreenRect area = screen_;
  if (clip_) {
    area.left = std::max(area.left, clip_->left);
    area.top = std::max(area.top, clip_->top);
    area.right = std::min(area.right, clip_->right);
    area.bottom = std::min(area.bottom, clip_->bottom);
  }
  if (area.right <= area.left || area.bottom <= area.top) return at;
  return core::CursorPoint{std::clamp(at.x, area.left, area.right - 1),
                           std::clamp(at.y, area.top, area.bottom - 1)};
}

bool SimHookHost::pushKey(const core::RawKeyHook& raw) {
  return deliver([raw] { return core::HookCapture::dispatchKey(raw); });
}

bool SimHookHost::pushMouse(const core::RawMouseHook& raw) {
  return deliver([raw] { return core::HookCapture::dispatchMouse(raw); });
}

bool SimHookHost::moveMouse(int32_t dx, int32_t dy, std::uintptr_t extraInfo) {
  core::RawMouseHook raw;
  raw.message = core::MouseMessage::Move;
  raw.extraInfo = extraInfo;
  {
    std::lock_guard lock(mutex_);
    raw.x = cursor_.x + dx;
    raw.y = cursor_.y + dy;
  }
  bool swallowed = pushMouse(raw);
  if (!swallowed) {
    std::lock_guard lock(mutex_);
    cursor_ = confine(core::CursorPoint{raw.x, raw.y});
  }
  return swallowed;
}

bool SimHookHost::deliver(std::function<bool()> event) {
  auto task = std::make_shared<Task>();
  task->event = std::move(event);
  std::future<bool> swallowed = task->swallowed.get_future();
  {
    std::lock_guard lock(mutex_);
    if (!looping_ || !hooksInstalled_) return false;
    // Input sent from inside a hook callback reaches the hooks at once, as
    // it would re-enter them on the system.
    if (std::this_thread::get_id() == hookThread_) return task->event();
    queue_.push_back(task);
  }
  wake_.notify_all();
  return swallowed.get();
}

void SimHookHost::run(const std::function<void(core::HookInstall)>& installed) {
  core::HookInstall install;
  {
    std::lock_guard lock(mutex_);
    quit_ = false;
    looping_ = true;
    hookThread_ = std::this_thread::get_id();
    install.installed = installError_ == 0;
    install.errorCode = installError_;
    hooksInstalled_ = install.installed;
  }
  installed(install);

  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (quit_) break;
    std::shared_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task->swallowed.set_value(task->event());
    lock.lock();
  }
  // The hooks are removed: whatever was still queued reaches the desktop.
  hooksInstalled_ = false;
  looping_ = false;
  hookThread_ = std::thread::id();
  std::deque<std::shared_ptr<Task>> rest;
  rest.swap(queue_);
  lock.unlock();
  for (auto& task : rest) task->swallowed.set_value(false);
}

void SimHookHost::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

void SimHookHost::clipCursor(std::optional<core::ScreenRect> rect) {
  std::lock_guard lock(mutex_);
  clip_ = rect;
  cursor_ = confine(cursor_);
}

core::ScreenRect SimHookHost::virtualScreen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

namespace {

class SimHookPort final : public core::IHookPort {
 public:
  explicit SimHookPort(std::shared_ptr<SimHookHost> host) : host_(std::move(host)) {}
  void run(const std::function<void(core::HookInstall)>& installed) override {
    host_->run(installed);
  }
  void quit() override { host_->quit(); }
  core::CursorPoint cursorPosition() override { return host_->cursor(); }
  void clipCursor(std::optional<core::ScreenRect> rect) override { host_->clipCursor(rect); }
  core::ScreenRect virtualScreen() override { return host_->virtualScreen(); }

 private:
  std::shared_ptr<SimHookHost> host_;
};

}  // namespace

std::unique_ptr<core::IHookPort> makeHookPort(std::shared_ptr<SimHookHost> host) {
  return std::make_unique<SimHookPort>(std::move(host));
}

std::unique_ptr<core::IInputCapture> makeInputCapture(std::shared_ptr<SimHookHost> host) {
  return std::make_unique<core::HookCapture>(
      makeHookPort(std::move(host)), "sim-ll-hooks",
      core::InputPermissions{core::PermissionState::NotNeeded, core::PermissionState::NotNeeded, ""});
}

}  // namespace zorvane::platform::sim
