// InputRouter: construction, status, the outbox, and focus: offers, answers,
// time-outs, returns, give-backs and lost peers. The capture callbacks and the
// Key, Pointer and ReleaseAll messages are in forwarding.cpp.

#include "zorvane/core/input_router.h"

#include <chrono>
#include <utility>

#include "core/src/input_router/router_messages.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {
namespace {

class SteadyRouterClock final : public IRouterClock {
 public:
  int64_t nowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ns) override {
    // Whole milliseconds, rounded up: waking early only costs another round.
    const int64_t ms = ns <= 0 ? 0 : (ns + 999'999) / 1'000'000;
    cv.wait_for(lock, std::chrono::milliseconds(ms));
  }
};

}  // namespace

const char* routerStateName(int state) {
  switch (state) {
    case 0: return "local";
    case 1: return "offering";
    case 2: return "remote";
    default: return "?";
  }
}

IRouterClock& steadyRouterClock() {
  static SteadyRouterClock clock;
  return clock;
}

InputRouter::InputRouter(Config config, IInputCapture* capture, IInputInjector* injector,
                         InputRouterCallbacks callbacks, bool appliesCtrlCmdRemap, IRouterClock& clock)
    : capture_(capture),
      injector_(injector),
      callbacks_(std::move(callbacks)),
      appliesCtrlCmdRemap_(appliesCtrlCmdRemap),
      clock_(clock),
      config_(std::move(config)) {}

InputRouter::~InputRouter() { stop(); }

void InputRouter::updateConfig(const Config& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

RouterStatus InputRouter::statusLocked() const {
  RouterStatus s;
  s.state = state_;
  s.focusPeer = focusPeer_;
  s.controlledBy = controlledBy_;
  s.epoch = epoch_;
  s.eventsSent = eventsSent_;
  s.eventsReceived = eventsReceived_;
  s.reason = reason_;
  return s;
}

RouterStatus InputRouter::status() const {
  std::lock_guard lock(mutex_);
  return statusLocked();
}

bool InputRouter::inputReady() {
  if (injector_ == nullptr) return false;
  const PermissionState p = injector_->permissions().injectPermission;
  return p == PermissionState::Granted || p == PermissionState::NotNeeded;
}

void InputRouter::queueLocked(const std::string& peer, Message message) {
  outbox_.push_back(Outgoing{peer, std::move(message)});
}

void InputRouter::drainOutbox() {
  std::unique_lock lock(mutex_);
  // Whoever drains sends everything queued until the outbox stays empty, so
  // messages leave in the order they were queued. A send that comes back into
  // the router on this thread (a synchronous wire) finds the drain running
  // and returns at once instead of waiting for itself.
  if (draining_) return;
  draining_ = true;
  while (!outbox_.empty()) {
    std::vector<Outgoing> batch;
    batch.swap(outbox_);
    lock.unlock();
    for (Outgoing& out : batch) {
      if (!callbacks_.send) continue;
      // Runs on the hook thread too: nothing may unwind into the system's
      // hook dispatch, and the drain flag must not stay set.
      try {
        callbacks_.send(out.peer, std::move(out.message));
      } catch (...) {
      }
    }
    lock.lock();
  }
  draining_ = false;
}

void InputRouter::notifyStatus() {
  if (!callbacks_.onStatus) return;
  const RouterStatus copy = status();
  callbacks_.onStatus(copy);
}

void InputRouter::finish(After& after) {
  if (after.releaseInjected && injector_ != nullptr) injector_->releaseAll();
  for (const LogLine& line : after.logs) log(line.level, "input", line.text);
  drainOutbox();
  if (after.notify) notifyStatus();
}

void InputRouter::setControllerLocked(std::string peer, uint64_t epoch) {
  controlledBy_ = std::move(peer);
  controllerEpoch_ = epoch;
  ++controlSession_;
}

bool InputRouter::returnLocked(const std::string& reason, After& after) {
  if (state_ == RouterState::Local) return false;
  if (state_ == RouterState::Remote) releaseForwardedKeysLocked(focusPeer_);
  // Also for an offer not yet answered: the peer may accept it on its way,
  // and would then think itself controlled by a computer that no longer
  // sends it anything.
  queueLocked(focusPeer_, router::makeFocusRelease(epoch_, reason));
  state_ = RouterState::Local;
  focusPeer_.clear();
  reason_ = reason;
  accDx_ = 0;
  accDy_ = 0;
  flushPending_ = false;
  if (capture_ != nullptr) capture_->setCursorLocked(false);
  after.logs.push_back({LogLevel::Info, "input focus returned to this computer (" + reason + ")"});
  after.notify = true;
  return true;
}

void InputRouter::releaseForwardedKeysLocked(const std::string& peer) {
  // std::set iterates in ascending order.
  for (uint16_t usage : forwarded_) queueLocked(peer, router::makeKey(kKeyboardUsagePage, usage, false, epoch_));
  forwarded_.clear();
}

void InputRouter::offerFocus(const std::string& peerId, const std::string& reason) {
  After after;
  {
    std::lock_guard lock(mutex_);
    if (state_ != RouterState::Local && focusPeer_ == peerId) return;
    // The return and the new offer under one hold of the mutex: no other
    // thread can start an offer in between and be overwritten unreleased.
    returnLocked("switching to another peer", after);
    ++epoch_;
    state_ = RouterState::Offering;
    focusPeer_ = peerId;
    reason_ = reason;
    offerDeadlineNs_ = clock_.nowNs() + router::kOfferTimeoutNs;
    std::string returnEdge;
    if (reason == "screen edge") {
      for (const EdgeBinding& binding : config_.edges) {
        if (binding.peer == peerId) returnEdge = router::oppositeEdge(binding.edge);
      }
    }
    queueLocked(peerId, router::makeFocusOffer(epoch_, reason, returnEdge));
    after.logs.push_back(
        {LogLevel::Info, "offering input focus to " + shortPeerId(peerId) + " (" + reason + ")"});
    after.notify = true;
  }
  finish(after);
}

void InputRouter::returnFocusToLocal(const std::string& reason) {
  After after;
  {
    std::lock_guard lock(mutex_);
    if (!returnLocked(reason, after)) return;
  }
  finish(after);
}

bool InputRouter::giveControlBack(const std::string& reason) {
  std::string controller;
  uint64_t epoch = 0;
  {
    std::lock_guard lock(mutex_);
    if (controlledBy_.empty()) return false;
    controller = controlledBy_;
    epoch = controllerEpoch_;
    setControllerLocked(std::string(), 0);
    reason_ = "gave control back (" + reason + ")";
  }
  if (injector_ != nullptr) injector_->releaseAll();
  {
    std::lock_guard lock(mutex_);
    queueLocked(controller, router::makeFocusRelease(epoch, reason));
  }
  drainOutbox();
  log(LogLevel::Info, "input", "gave keyboard and mouse back to " + shortPeerId(controller) + " (" + reason + ")");
  notifyStatus();
  return true;
}

void InputRouter::checkOfferTimeout() {
  After after;
  {
    std::lock_guard lock(mutex_);
    if (state_ != RouterState::Offering || clock_.nowNs() <= offerDeadlineNs_) return;
    reason_ = "peer did not accept focus within 1 s";
    // A late accept is ignored here; the release makes the peer let go of it.
    queueLocked(focusPeer_, router::makeFocusRelease(epoch_, reason_));
    state_ = RouterState::Local;
    focusPeer_.clear();
    after.logs.push_back({LogLevel::Warn, "focus offer timed out"});
    after.notify = true;
  }
  finish(after);
}

void InputRouter::onPeerDisconnected(const std::string& peerId) {
  After after;
  bool controllerLost = false;
  {
    std::lock_guard lock(mutex_);
    const bool focusLost = state_ != RouterState::Local && focusPeer_ == peerId;
    controllerLost = !controlledBy_.empty() && controlledBy_ == peerId;
    if (controllerLost) setControllerLocked(std::string(), 0);
    if (focusLost) {
      // No key-ups to a peer that is gone; its injector lets go by itself.
      forwarded_.clear();
      returnLocked("session lost", after);
    }
    if (controllerLost && !focusLost) after.notify = true;
  }
  if (controllerLost && injector_ != nullptr) {
    injector_->releaseAll();
    log(LogLevel::Warn, "input", "controlling peer disconnected: released all keys");
  }
  finish(after);
}

void InputRouter::onMessage(const std::string& peerId, const Message& message) {
  switch (message.type) {
    case MsgType::FocusOffer: onFocusOffer(peerId, message); break;
    case MsgType::FocusAccept: onFocusAccept(peerId, message); break;
    case MsgType::FocusRefuse: onFocusRefuse(peerId, message); break;
    case MsgType::FocusRelease: onFocusRelease(peerId, message); break;
    case MsgType::Key: onRemoteKey(peerId, message); break;
    case MsgType::Pointer: onRemotePointer(peerId, message); break;
    case MsgType::ReleaseAll: onReleaseAll(peerId); break;
    default: break;  // FocusActive and every other type: not the router's
  }
}

void InputRouter::onFocusOffer(const std::string& peer, const Message& message) {
  const uint64_t epoch = router::epochOf(message);
  if (!inputReady()) {
    {
      std::lock_guard lock(mutex_);
      queueLocked(peer, router::makeFocusRefuse("input injection permission missing on this computer", epoch));
    }
    drainOutbox();
    return;
  }
  injector_->releaseAll();
  const ScreenRect bounds = injector_->screenBounds();
  {
    std::lock_guard lock(mutex_);
    const std::string previous = controlledBy_;
    const uint64_t previousEpoch = controllerEpoch_;
    setControllerLocked(peer, epoch);
    returnEdge_ = message.getString(router::kTagReturnEdge).value_or("");
    cursorX_ = static_cast<int32_t>((static_cast<int64_t>(bounds.left) + bounds.right) / 2);
    cursorY_ = static_cast<int32_t>((static_cast<int64_t>(bounds.top) + bounds.bottom) / 2);
    reason_ = "controlled by " + shortPeerId(peer);
    // The replaced controller would otherwise go on swallowing its user's
    // keyboard and forwarding it to a computer that no longer listens.
    if (!previous.empty() && previous != peer) {
      queueLocked(previous, router::makeFocusRelease(previousEpoch, "controlled by another computer"));
    }
    queueLocked(peer, router::makeFocusAccept(epoch));
  }
  drainOutbox();
  notifyStatus();
}

void InputRouter::onFocusAccept(const std::string& peer, const Message& message) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != RouterState::Offering || focusPeer_ != peer || router::epochOf(message) != epoch_) return;
    state_ = RouterState::Remote;
    reason_ = "accepted";
    forwarded_.clear();
    accDx_ = 0;
    accDy_ = 0;
    lastButtons_ = 0;
    flushPending_ = false;
    if (capture_ != nullptr) capture_->setCursorLocked(true);
  }
  notifyStatus();
}

void InputRouter::onFocusRefuse(const std::string& peer, const Message& message) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != RouterState::Offering || focusPeer_ != peer) return;
    state_ = RouterState::Local;
    focusPeer_.clear();
    reason_ = "refused: " + message.getString(router::kTagReason).value_or("not ready");
  }
  notifyStatus();
}

void InputRouter::onFocusRelease(const std::string& peer, const Message& message) {
  After after;
  bool controlEnded = false;
  {
    std::lock_guard lock(mutex_);
    const bool focusEnded = state_ != RouterState::Local && focusPeer_ == peer;
    controlEnded = !controlledBy_.empty() && controlledBy_ == peer;
    if (controlEnded) setControllerLocked(std::string(), 0);
    if (focusEnded) {
      returnLocked("released by target (" + message.getString(router::kTagReason).value_or("") + ")", after);
    }
    if (controlEnded) {
      after.releaseInjected = true;
      if (!focusEnded) after.notify = true;
    }
  }
  finish(after);
}

}  // namespace zorvane::core
