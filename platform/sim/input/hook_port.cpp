/*
 * Simulates the system side of low-level keyboard and mouse hooks. Callers on any thread wrap raw
 * events as tasks, and the hook thread runs them one at a time inside run() through HookCapture's
 * dispatch functions. Each caller blocks on a promise that says whether its event was swallowed.
 * One mutex guards all of the host's state (cursor, clip, screen, install flags, queue), and it is
 * released while a task runs so callbacks can query the cursor or push input of their own.
 * Deliveries are accepted only while run() loops, which lasts until quit(); tasks still queued
 * then are answered false, and a named feed plays its lines through play() while the hooks are in.
 */
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/input/hook_port.h"

#include <algorithm>
#include <utility>

#include "core/src/input/hook_capture.h"
#include "zorvane/core/logger.h"

namespace zorvane::platform::sim {

void SimHookHost::followFeed(std::filesystem::path feed) {
  std::lock_guard lock(mutex_);
  feedPath_ = std::move(feed);
}

void SimHookHost::failInstall(uint32_t errorCode) {
  std::lock_guard lock(mutex_);
  installError_ = errorCode;
}

void SimHookHost::failMouseInstall(uint32_t errorCode) {
  std::lock_guard lock(mutex_);
  mouseInstallError_ = errorCode;
}

// Re-confining keeps the cursor inside a screen that shrank; with screen {0,0,800,600} a cursor at
// (960,540) becomes (799,540).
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
  // True with only the keyboard hook in, as run() leaves it when just the mouse installation
  // failed.
  return keyboardHook_ || mouseHook_;
}

std::thread::id SimHookHost::hookThread() const {
  std::lock_guard lock(mutex_);
  return hookThread_;
}

// Intersects the screen with the clip rectangle and clamps the point into the result, right and
// bottom being exclusive; screen {0,0,1920,1080} with clip {100,100,200,200} takes (50,500) to
// (100,199).
core::CursorPoint SimHookHost::confine(core::CursorPoint at) const {
  core::ScreenRect area = screen_;
  if (clip_) {
    area.left = std::max(area.left, clip_->left);
    area.top = std::max(area.top, clip_->top);
    area.right = std::min(area.right, clip_->right);
    area.bottom = std::min(area.bottom, clip_->bottom);
  }
  // An empty intersection (a clip wholly off the screen, or an empty screen) leaves the point as
  // given instead of clamping into nothing.
  if (area.right <= area.left || area.bottom <= area.top) return at;
  return core::CursorPoint{std::clamp(at.x, area.left, area.right - 1),
                           std::clamp(at.y, area.top, area.bottom - 1)};
}

bool SimHookHost::pushKey(const core::RawKeyHook& raw) {
  // The event is captured by value so it outlives this call while the hook thread runs it.
  return deliver(true, [raw] { return core::HookCapture::dispatchKey(raw); });
}

bool SimHookHost::pushMouse(const core::RawMouseHook& raw) {
  return deliver(false, [raw] { return core::HookCapture::dispatchMouse(raw); });
}

bool SimHookHost::moveMouse(int32_t dx, int32_t dy, std::uintptr_t extraInfo) {
  core::RawMouseHook raw;
  raw.message = core::MouseMessage::Move;
  raw.extraInfo = extraInfo;
  {
    // The target is read under the lock, but the lock is dropped before pushMouse because deliver
    // takes the same mutex and hook callbacks may read the cursor.
    std::lock_guard lock(mutex_);
    // Not confined here: from (960,540) a dx of 2000 shows the hooks x 2960, while the cursor, if
    // the move is not swallowed, ends at 1919 on the default screen.
    raw.x = cursor_.x + dx;
    raw.y = cursor_.y + dy;
  }
  bool swallowed = pushMouse(raw);
  // A swallowed movement leaves the cursor where it was.
  if (!swallowed) {
    std::lock_guard lock(mutex_);
    cursor_ = confine(core::CursorPoint{raw.x, raw.y});
  }
  return swallowed;
}

bool SimHookHost::moveMouseTo(int32_t x, int32_t y) {
  core::RawMouseHook raw;
  raw.message = core::MouseMessage::Move;
  {
    std::lock_guard lock(mutex_);
    // An absolute device reaches no point outside the desktop.
    raw.x = screen_.right > screen_.left ? std::clamp(x, screen_.left, screen_.right - 1) : x;
    raw.y = screen_.bottom > screen_.top ? std::clamp(y, screen_.top, screen_.bottom - 1) : y;
  }
  // The hooks see the screen-clamped point, the cursor is then also held inside any clip
  // rectangle, and extraInfo keeps its default.
  bool swallowed = pushMouse(raw);
  if (!swallowed) {
    std::lock_guard lock(mutex_);
    cursor_ = confine(core::CursorPoint{raw.x, raw.y});
  }
  return swallowed;
}

bool SimHookHost::play(const SimInputEvent& event) {
  using Kind = SimInputEvent::Kind;
  switch (event.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp: {
      core::RawKeyHook raw;
      raw.message = event.kind == Kind::KeyDown ? core::KeyMessage::KeyDown : core::KeyMessage::KeyUp;
      raw.vkCode = event.vk;
      // The low byte is the scan code and a high byte of 0xE0 marks it extended: scan 0xE048 gives
      // scanCode 0x48 with extended set, 0x001E gives 0x1E without.
      raw.scanCode = event.scan & 0xFF;
      raw.extended = (event.scan & 0xFF00) == 0xE000;
      return pushKey(raw);
    }
    case Kind::Move: return moveMouse(event.x, event.y);
    case Kind::MoveTo: return moveMouseTo(event.x, event.y);
    case Kind::ButtonDown:
    case Kind::ButtonUp: {
      // Indexed by the button's numeric value; the last two entries share the X message, and
      // mouseData's high word, set below, tells them apart.
      static constexpr core::MouseMessage kDown[] = {core::MouseMessage::LeftDown, core::MouseMessage::RightDown,
                                                     core::MouseMessage::MiddleDown, core::MouseMessage::XDown,
                                                     core::MouseMessage::XDown};
      static constexpr core::MouseMessage kUp[] = {core::MouseMessage::LeftUp, core::MouseMessage::RightUp,
                                                   core::MouseMessage::MiddleUp, core::MouseMessage::XUp,
                                                   core::MouseMessage::XUp};
      const auto index = static_cast<std::size_t>(event.button);
      core::RawMouseHook raw;
      raw.message = event.kind == Kind::ButtonDown ? kDown[index] : kUp[index];
      if (event.button == SimButton::X1) raw.mouseData = uint32_t{core::kXButton1} << 16;
      if (event.button == SimButton::X2) raw.mouseData = uint32_t{core::kXButton2} << 16;
      // Button and wheel events carry the current cursor position and never move it.
      const core::CursorPoint at = cursor();
      raw.x = at.x;
      raw.y = at.y;
      return pushMouse(raw);
    }
    case Kind::Wheel:
    case Kind::HWheel: {
      core::RawMouseHook raw;
      raw.message = event.kind == Kind::Wheel ? core::MouseMessage::Wheel : core::MouseMessage::HWheel;
      // The signed delta goes into mouseData's high word through its 16-bit pattern: -120 becomes
      // 0xFF88, so mouseData is 0xFF880000.
      raw.mouseData = static_cast<uint32_t>(static_cast<uint16_t>(event.delta)) << 16;
      const core::CursorPoint at = cursor();
      raw.x = at.x;
      raw.y = at.y;
      return pushMouse(raw);
    }
  }
  // Reached only for a kind outside the listed cases; nothing is delivered.
  return false;
}

bool SimHookHost::deliver(bool keyboard, std::function<bool()> event) {
  // Shared so the queue and the caller hold the same promise; a task still queued when run() ends
  // is answered from the copy swapped out there.
  auto task = std::make_shared<Task>();
  task->event = std::move(event);
  std::future<bool> swallowed = task->swallowed.get_future();
  {
    std::lock_guard lock(mutex_);
    // Without a running loop or the hook of this kind, the event goes straight to the desktop.
    if (!looping_ || !(keyboard ? keyboardHook_ : mouseHook_)) return false;
    // Input sent from inside a hook callback reaches the hooks at once, as
    // it would re-enter them on the system.
    if (std::this_thread::get_id() == hookThread_) return task->event();
    queue_.push_back(task);
  }
  wake_.notify_all();
  // Blocks until the hook thread sets the value, or until the end of run() sets false for a task
  // left in the queue.
  return swallowed.get();
}

void SimHookHost::run(const std::function<void(core::HookInstall)>& installed) {
  core::HookInstall install;
  {
    std::lock_guard lock(mutex_);
    // Reset so that a quit() from an earlier run does not end this one at once.
    quit_ = false;
    looping_ = true;
    hookThread_ = std::this_thread::get_id();
    // The mouse hook is tried only after the keyboard hook succeeds, and the first error wins:
    // with installError_ 0 and mouseInstallError_ 5 the keyboard hook stays in, the mouse hook
    // does not, installed is false and errorCode is 5.
    keyboardHook_ = installError_ == 0;
    mouseHook_ = keyboardHook_ && mouseInstallError_ == 0;
    install.installed = keyboardHook_ && mouseHook_;
    install.errorCode = installError_ != 0 ? installError_ : mouseInstallError_;
  }
  // Before the installation is reported: once the capture has started, the
  // feed file is there to be written to. What it plays waits in the queue
  // until the loop below runs.
  if (install.installed) startFeed();
  installed(install);

  std::unique_lock lock(mutex_);
  for (;;) {
    // The lock is released while waiting and while each task runs, so pushes, cursor queries and
    // quit() can come from other threads or from the callback itself.
    wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    // Quit takes precedence over queued tasks; those are answered false below.
    if (quit_) break;
    std::shared_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task->swallowed.set_value(task->event());
    lock.lock();
  }
  // The hooks are removed: whatever was still queued reaches the desktop.
  keyboardHook_ = mouseHook_ = false;
  looping_ = false;
  hookThread_ = std::thread::id();
  std::deque<std::shared_ptr<Task>> rest;
  rest.swap(queue_);
  lock.unlock();
  for (auto& task : rest) task->swallowed.set_value(false);
  // After the queue is drained: a line being played waits on it. From here
  // on whatever it plays goes straight to the desktop.
  feed_.reset();
}

void SimHookHost::startFeed() {
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    path = feedPath_;
  }
  // An empty path means no feed was named.
  if (path.empty()) return;
  core::Result<std::unique_ptr<SimInputFeed>> feed =
      SimInputFeed::start(path, [this](const SimInputEvent& event) { (void)play(event); });
  // A feed that cannot be made is logged, and the hooks stay installed without it.
  if (!feed) {
    core::log(core::LogLevel::Error, "input", feed.error());
    return;
  }
  feed_ = std::move(*feed);
  core::log(core::LogLevel::Info, "input", "Simulated input: playing what is written to " + path.string());
}

void SimHookHost::quit() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the predicate run() waits on cannot miss it between its check and its
    // sleep.
    quit_ = true;
  }
  wake_.notify_all();
}

void SimHookHost::clipCursor(std::optional<core::ScreenRect> rect) {
  std::lock_guard lock(mutex_);
  // Setting or removing the clip re-confines the cursor at once.
  clip_ = rect;
  cursor_ = confine(cursor_);
}

core::ScreenRect SimHookHost::virtualScreen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

namespace {

// Forwards every IHookPort call to the shared host, which stays alive as long as any port or test
// holds it.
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
  // The simulated hooks need no permission, so both are reported as NotNeeded with an empty text.
  return std::make_unique<core::HookCapture>(
      makeHookPort(std::move(host)), "sim-ll-hooks",
      core::InputPermissions{core::PermissionState::NotNeeded, core::PermissionState::NotNeeded, ""});
}

}  // namespace zorvane::platform::sim
