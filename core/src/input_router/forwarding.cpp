// InputRouter: the capture callbacks (hotkeys, screen edges, forwarding with
// coalesced pointer motion), the pointer thread, cycling, and the Key, Pointer
// and ReleaseAll messages a controller sends.

#include <algorithm>
#include <utility>

#include "core/src/input_router/router_messages.h"
#include "core/src/process/thread_name.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/key_map.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {

bool InputRouter::start() {
  {
    std::lock_guard lock(mutex_);
    if (capture_ == nullptr || !config_.input_source) return true;
    if (!pointerThread_.joinable()) {
      stopping_ = false;
      pointerThread_ = std::thread([this] { pointerThreadMain(); });
    }
  }
  CaptureCallbacks callbacks;
  callbacks.onKey = [this](const KeyEvent& event) { return onKey(event); };
  callbacks.onPointer = [this](const PointerEvent& event) { return onPointer(event); };
  const bool started = capture_->start(std::move(callbacks));
  if (!started) {
    log(LogLevel::Error, "input",
        "input capture could not start (" + capture_->backendName() + "); check permissions");
  }
  return started;
}

void InputRouter::stop() {
  if (capture_ != nullptr) capture_->stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (pointerThread_.joinable()) pointerThread_.join();
  if (injector_ != nullptr) injector_->releaseAll();
}

void InputRouter::cycleFocus(int direction) {
  if (direction == 0) return;
  std::vector<std::string> entries{std::string()};  // this computer first
  if (callbacks_.readyPeers) {
    std::vector<std::string> ready = callbacks_.readyPeers();
    entries.insert(entries.end(), ready.begin(), ready.end());
  }
  std::string current;
  {
    std::lock_guard lock(mutex_);
    if (state_ != RouterState::Local) current = focusPeer_;
  }
  const std::size_t n = entries.size();
  const auto found = std::find(entries.begin(), entries.end(), current);
  const std::size_t index = found == entries.end() ? 0 : static_cast<std::size_t>(found - entries.begin());
  const std::size_t target = direction > 0 ? (index + 1) % n : (index + n - 1) % n;
  if (entries[target].empty()) {
    returnFocusToLocal("hotkey");
  } else {
    offerFocus(entries[target], "hotkey");
  }
}

bool InputRouter::onKey(const KeyEvent& event) {
  HotkeyAction action = HotkeyAction::None;
  {
    std::lock_guard lock(mutex_);
    const bool keyboardPage = event.page == kKeyboardUsagePage;
    bool repeat = false;
    if (keyboardPage) {
      if (event.down) {
        repeat = !pressed_.insert(event.usage).second;
      } else {
        pressed_.erase(event.usage);
      }
    }
    if (keyboardPage && swallowed_.count(event.usage) != 0) {
      // The release of a hotkey's key is swallowed as its press was, even when
      // the modifiers went up first. Its auto-repeat is swallowed too, without
      // running the action again: holding the hotkey must not cycle through
      // every computer.
      if (!event.down) {
        swallowed_.erase(event.usage);
        return true;
      }
      if (repeat) return true;
    }
    if (keyboardPage && event.down && !isModifierUsage(event.usage)) {
      // The modifiers held besides this key; the key itself is no modifier,
      // so the mask over the whole pressed set is the same (and needs no copy
      // of it on the hook thread).
      const uint8_t mask = modifierMask(pressed_);
      auto matches = [&](const Hotkey& hotkey) { return hotkey.usage == event.usage && hotkey.modifiers == mask; };
      if (matches(config_.hotkey_emergency)) {
        action = HotkeyAction::Emergency;
      } else if (matches(config_.hotkey_next)) {
        action = HotkeyAction::Next;
      } else if (matches(config_.hotkey_prev)) {
        action = HotkeyAction::Previous;
      }
      if (action != HotkeyAction::None) swallowed_.insert(event.usage);
    }
    if (action == HotkeyAction::None) {
      if (state_ != RouterState::Remote) return false;
      if (event.down) {
        forwarded_.insert(event.usage);
      } else if (forwarded_.erase(event.usage) == 0) {
        return false;  // pressed before control moved: its release stays here
      }
      queueLocked(focusPeer_, router::makeKey(event.page, event.usage, event.down, epoch_));
      ++eventsSent_;
    }
  }
  switch (action) {
    case HotkeyAction::Emergency: returnFocusToLocal("emergency hotkey"); break;
    case HotkeyAction::Next: cycleFocus(+1); break;
    case HotkeyAction::Previous: cycleFocus(-1); break;
    case HotkeyAction::None: drainOutbox(); break;
  }
  return true;
}

std::string InputRouter::edgeTargetLocked(const PointerEvent& event, const ScreenRect& bounds) const {
  for (const EdgeBinding& binding : config_.edges) {
    bool touched = false;
    if (binding.edge == "left") {
      touched = event.x <= bounds.left;
    } else if (binding.edge == "right") {
      touched = static_cast<int64_t>(event.x) >= static_cast<int64_t>(bounds.right) - 1;
    } else if (binding.edge == "top") {
      touched = event.y <= bounds.top;
    } else if (binding.edge == "bottom") {
      touched = static_cast<int64_t>(event.y) >= static_cast<int64_t>(bounds.bottom) - 1;
    }
    if (touched) return binding.peer;
  }
  return std::string();
}

bool InputRouter::onPointer(const PointerEvent& event) {
  // Queried before taking the mutex: the capture is another component.
  ScreenRect bounds;
  const bool edgeTest = capture_ != nullptr && event.hasPosition && event.buttons == 0;
  if (edgeTest) bounds = capture_->screenBounds();

  std::string chosen;
  {
    std::unique_lock lock(mutex_);
    if (state_ == RouterState::Remote) {
      accDx_ += event.dx;
      accDy_ += event.dy;
      const int64_t now = clock_.nowNs();
      const bool sendNow = event.changedButtons != 0 || event.wheel != 0 || event.hwheel != 0 ||
                           event.buttons != lastButtons_ || !pointerSent_ ||
                           now - lastSendNs_ >= router::kPointerIntervalNs;
      if (sendNow) {
        sendPointerLocked(event.buttons, event.changedButtons, event.wheel, event.hwheel);
      } else if (!flushPending_) {
        flushPending_ = true;
        wake_.notify_one();
      }
      lock.unlock();
      drainOutbox();
      return true;
    }
    // A button held at the edge (dragging a scrollbar there, say) ends the
    // dwell: focus moves only after the pointer has pressed against the edge
    // for the whole dwell with no button held, so the release starts it anew.
    if (event.buttons != 0) edgePeer_.clear();
    if (state_ == RouterState::Local && edgeTest && !config_.edges.empty()) {
      const std::string target = edgeTargetLocked(event, bounds);
      if (target.empty()) {
        edgePeer_.clear();
      } else if (target != edgePeer_) {
        edgePeer_ = target;
        edgeSinceNs_ = clock_.nowNs();
      } else if (clock_.nowNs() - edgeSinceNs_ >= router::kEdgeDwellNs) {
        chosen = target;
        edgePeer_.clear();
      }
    }
  }
  if (!chosen.empty()) offerFocus(chosen, "screen edge");
  return false;
}

void InputRouter::sendPointerLocked(uint8_t buttons, uint8_t changedButtons, int32_t wheel, int32_t hwheel) {
  queueLocked(focusPeer_, router::makePointer(accDx_, accDy_, buttons, changedButtons, wheel, hwheel, epoch_));
  accDx_ = 0;
  accDy_ = 0;
  lastButtons_ = buttons;
  lastSendNs_ = clock_.nowNs();
  pointerSent_ = true;
  flushPending_ = false;
  ++eventsSent_;
}

void InputRouter::pointerThreadMain() {
  process::nameThisThread("zv-pointer");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!flushPending_) {
      wake_.wait(lock);
      continue;
    }
    const int64_t due = lastSendNs_ + router::kPointerIntervalNs;
    const int64_t now = clock_.nowNs();
    if (now < due) {
      clock_.waitFor(wake_, lock, due - now);
      continue;  // woken, stopped, sent meanwhile or due: look again
    }
    flushPending_ = false;
    if (state_ == RouterState::Remote && (accDx_ != 0 || accDy_ != 0)) {
      sendPointerLocked(lastButtons_, 0, 0, 0);
      lock.unlock();
      drainOutbox();
      lock.lock();
    }
  }
}

void InputRouter::releaseIfSessionEnded(uint64_t session) {
  {
    std::lock_guard lock(mutex_);
    if (controlSession_ == session) return;
  }
  // Control ended on another thread while this event was being injected; that
  // thread's release may have run before the injection, so this one is the last.
  injector_->releaseAll();
}

void InputRouter::onRemoteKey(const std::string& peer, const Message& message) {
  KeyEvent event;
  uint64_t session = 0;
  {
    std::lock_guard lock(mutex_);
    if (controlledBy_.empty() || peer != controlledBy_ || router::epochOf(message) != controllerEpoch_) return;
    event.page = static_cast<uint16_t>(message.getU64(router::kTagPage).value_or(kKeyboardUsagePage));
    event.usage = static_cast<uint16_t>(message.getU64(router::kTagUsage).value_or(0));
    event.down = message.getBool(router::kTagDown).value_or(false);
    if (appliesCtrlCmdRemap_ && config_.remap_ctrl_to_cmd && event.page == kKeyboardUsagePage) {
      event.usage = swapCtrlGui(event.usage);
    }
    ++eventsReceived_;
    session = controlSession_;
  }
  if (injector_ == nullptr) return;
  injector_->injectKey(event);
  releaseIfSessionEnded(session);
}

void InputRouter::onRemotePointer(const std::string& peer, const Message& message) {
  const ScreenRect bounds = injector_ != nullptr ? injector_->screenBounds() : ScreenRect{};
  PointerEvent event;
  bool leftThroughEdge = false;
  std::string controller;
  uint64_t epoch = 0;
  uint64_t session = 0;
  {
    std::lock_guard lock(mutex_);
    if (controlledBy_.empty() || peer != controlledBy_ || router::epochOf(message) != controllerEpoch_) return;
    const double speed = config_.pointer_speed;
    auto i64 = [&](uint16_t tag) { return static_cast<int64_t>(message.getU64(tag).value_or(0)); };
    event.dx = router::scaleDelta(i64(router::kTagDx), speed);
    event.dy = router::scaleDelta(i64(router::kTagDy), speed);
    event.buttons = static_cast<uint8_t>(message.getU64(router::kTagButtons).value_or(0));
    event.changedButtons = static_cast<uint8_t>(message.getU64(router::kTagChangedButtons).value_or(0));
    event.wheel = static_cast<int32_t>(static_cast<uint32_t>(message.getU64(router::kTagWheel).value_or(0)));
    event.hwheel = static_cast<int32_t>(static_cast<uint32_t>(message.getU64(router::kTagHWheel).value_or(0)));
    ++eventsReceived_;
    if (injector_ == nullptr) return;
    // 64-bit sums: the cursor may sit at the edge of the 32-bit range and a
    // delta may be as large as the range.
    const int64_t x = static_cast<int64_t>(cursorX_) + event.dx;
    const int64_t y = static_cast<int64_t>(cursorY_) + event.dy;
    if (!returnEdge_.empty() && event.buttons == 0) {
      leftThroughEdge = (returnEdge_ == "left" && x < bounds.left) ||
                        (returnEdge_ == "right" && x >= bounds.right) ||
                        (returnEdge_ == "top" && y < bounds.top) ||
                        (returnEdge_ == "bottom" && y >= bounds.bottom);
    }
    cursorX_ = router::clampTo(x, bounds.left, static_cast<int64_t>(bounds.right) - 1);
    cursorY_ = router::clampTo(y, bounds.top, static_cast<int64_t>(bounds.bottom) - 1);
    controller = controlledBy_;
    epoch = controllerEpoch_;
    session = controlSession_;
    if (leftThroughEdge) queueLocked(controller, router::makeFocusRelease(epoch, "edge"));
  }
  if (leftThroughEdge) {
    drainOutbox();
    return;
  }
  injector_->injectPointer(event);
  if (event.buttons != 0) releaseIfSessionEnded(session);
}

void InputRouter::onReleaseAll(const std::string& peer) {
  {
    std::lock_guard lock(mutex_);
    // Only the controller may let go of what it pressed; any other paired
    // computer could otherwise break its drag.
    if (!controlledBy_.empty() && peer != controlledBy_) return;
  }
  if (injector_ != nullptr) injector_->releaseAll();
}

}  // namespace zorvane::core
