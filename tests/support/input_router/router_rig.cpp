/*
 * Implements the in-memory wire that joins test routers. Each RouterNode builds a simulated hook
 * host, a recording sender, an optional capture and TapInjector, and an InputRouter whose send
 * callback calls RouterRig::send. send logs every message, drops it when the link is cut or the
 * target is unknown, and otherwise does one of three things: delivers it on the caller's thread,
 * queues it for deliverNext/deliverHeld, or queues it for threadMain. Nodes, log, queue, cuts and
 * mode share one mutex, which is released before any onMessage so that a router answering at once
 * can re-enter send.
 */
#include "tests/support/input_router/router_rig.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "zorvane/core/key_map.h"

namespace zorvane::test {

// The timeout is ignored because a manual clock never reaches a real deadline. Each wait ends
// after 1 ms of real time (or on notify), so an advance of the test clock is seen within about a
// millisecond.
void ManualRouterClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t) {
  cv.wait_for(lock, std::chrono::milliseconds(1));
}

TapInjector::TapInjector(std::shared_ptr<platform::sim::RecordingSender> sender,
                         core::PermissionState injectPermission)
    : inner_(platform::sim::makeSendInputPort(std::move(sender)), "sim-sendinput",
             core::InputPermissions{core::PermissionState::NotNeeded, injectPermission, ""}) {}

// The key is recorded before the gate check, so keys() lists it even while it is held. gateClosed_
// is cleared only by openGate, so every injectKey made while the gate is closed parks here, not
// just the first.
bool TapInjector::injectKey(const core::KeyEvent& event) {
  {
    std::unique_lock lock(mutex_);
    keys_.push_back(event);
    if (gateClosed_) {
      // Setting heldAtGate_ and notifying is what wakes waitUntilHeldAtGate before this caller
      // blocks.
      heldAtGate_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !gateClosed_; });
      heldAtGate_ = false;
    }
  }
  // The real injection runs outside the lock, so keys(), openGate and the other getters never wait
  // on the sender.
  return inner_.injectKey(event);
}

bool TapInjector::injectPointer(const core::PointerEvent& event) {
  {
    std::lock_guard lock(mutex_);
    pointers_.push_back(event);
  }
  return inner_.injectPointer(event);
}

void TapInjector::releaseAll() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  // The count is taken first; the inner releaseAll runs unlocked, as injection does.
  inner_.releaseAll();
}

std::vector<core::KeyEvent> TapInjector::keys() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

std::vector<core::PointerEvent> TapInjector::pointers() const {
  std::lock_guard lock(mutex_);
  return pointers_;
}

int TapInjector::releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

void TapInjector::closeGate() {
  std::lock_guard lock(mutex_);
  gateClosed_ = true;
}

// Returns true once an injectKey is parked at the gate, or false after the timeout. heldAtGate_ is
// true only while a caller is actually waiting.
bool TapInjector::waitUntilHeldAtGate(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return heldAtGate_; });
}

void TapInjector::openGate() {
  {
    std::lock_guard lock(mutex_);
    gateClosed_ = false;
  }
  cv_.notify_all();
}

// Builds the type name followed by fields read by tag number; an absent field prints "-". A key's
// usage is printed as two hex digits, and page= appears only when the page differs from 7 (an
// absent page counts as 7). An absent down flag prints "up". For example, usage 0xE0, down, e=2
// gives "Key 0xE0 down e=2".
std::string describe(const core::Message& m) {
  auto u = [&](uint16_t tag) { return m.getU64(tag); };
  auto s = [&](uint16_t tag) { return m.getString(tag); };
  auto num = [](std::optional<uint64_t> v) { return v ? std::to_string(*v) : std::string("-"); };
  // The message stores signed fields as uint64; casting back makes 2^64-1 print as -1, as in
  // "Pointer 3,-1".
  auto sgn = [](std::optional<uint64_t> v) {
    return v ? std::to_string(static_cast<int64_t>(*v)) : std::string("-");
  };
  std::string out = core::messageTypeName(m.type);
  switch (m.type) {
    case core::MsgType::FocusOffer:
      out += " e=" + num(u(15)) + " r=" + s(23).value_or("-");
      if (auto edge = s(91)) out += " edge=" + *edge;
      break;
    case core::MsgType::FocusAccept: out += " e=" + num(u(15)); break;
    case core::MsgType::FocusRefuse:
    case core::MsgType::FocusRelease: out += " e=" + num(u(15)) + " r=" + s(23).value_or("-"); break;
    case core::MsgType::Key: {
      char usage[16];
      std::snprintf(usage, sizeof usage, "0x%02X", static_cast<unsigned>(u(31).value_or(0)));
      if (u(30).value_or(7) != 7) out += " page=" + num(u(30));
      out += std::string(" ") + usage + (m.getBool(32).value_or(false) ? " down" : " up") + " e=" + num(u(15));
      break;
    }
    case core::MsgType::Pointer:
      out += " " + sgn(u(33)) + "," + sgn(u(34)) + " b=" + num(u(35)) + " c=" + num(u(36)) + " w=" + sgn(u(37)) +
             " h=" + sgn(u(38)) + " e=" + num(u(15));
      break;
    default: break;
  }
  return out;
}

namespace {

// The scan code's low byte becomes scanCode, and a high byte of 0xE0 marks it extended. For
// example, 0xE04B gives scanCode 0x4B with extended true. Only usage 0xE5 gets an explicit vkCode;
// others keep the default. Throws when the usage has no scan code.
core::RawKeyHook rawKey(uint16_t usage, bool down) {
  const std::optional<uint16_t> scan = core::hidUsageToScanCode(usage);
  if (!scan) throw std::invalid_argument("no scan code for usage");
  core::RawKeyHook raw;
  raw.message = down ? core::KeyMessage::KeyDown : core::KeyMessage::KeyUp;
  raw.scanCode = *scan & 0xFF;
  raw.extended = (*scan >> 8) == 0xE0;
  if (usage == 0xE5) raw.vkCode = core::kVkRightShift;
  return raw;
}

}  // namespace

RouterNode::RouterNode(RouterRig& rig, std::string nodeId, const RouterNodeOptions& options)
    : id(std::move(nodeId)) {
  host = std::make_shared<platform::sim::SimHookHost>();
  host->setVirtualScreen(options.screen);
  // The centre is summed in int64 so left+right cannot overflow int32. The default {0,0,1920,1080}
  // gives (960,540).
  host->setCursor({static_cast<int32_t>((int64_t{options.screen.left} + options.screen.right) / 2),
                   static_cast<int32_t>((int64_t{options.screen.top} + options.screen.bottom) / 2)});
  sender = std::make_shared<platform::sim::RecordingSender>();
  sender->setVirtualScreen(options.screen);
  if (options.capture) capture = platform::sim::makeInputCapture(host);
  if (options.injector) injector = std::make_unique<TapInjector>(sender, options.injectPermission);

  core::InputRouterCallbacks callbacks;
  // The id is captured by value and the rig by reference, so every send is attributed to this node
  // for as long as the rig lives.
  callbacks.send = [&rig, from = id](const std::string& to, core::Message message) {
    rig.send(from, to, std::move(message));
  };
  // readyPeers and onStatus use this node's own mutex because the router may call them from its
  // threads while the test calls setReady or statuses.
  callbacks.readyPeers = [this] {
    std::lock_guard lock(mutex_);
    return ready_;
  };
  callbacks.onStatus = [this](const core::RouterStatus& status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
  };
  // The router gets raw capture and injector pointers owned by this node; each is null when its
  // option is off.
  router = std::make_unique<core::InputRouter>(options.config, capture.get(), injector.get(), std::move(callbacks),
                                               options.appliesCtrlCmdRemap, rig.routerClock());
  if (options.start && !router->start()) throw std::runtime_error("router did not start");
}

// The router goes first, while the capture and injector it points to still exist.
RouterNode::~RouterNode() { router.reset(); }

bool RouterNode::press(uint16_t usage) {
  // A capturing node feeds the key through the hooks as a raw record (rawKey may throw); otherwise
  // the key goes straight to onKey on the keyboard page.
  if (capture) return host->pushKey(rawKey(usage, true));
  return router->onKey(core::KeyEvent{core::kKeyboardUsagePage, usage, true});
}

bool RouterNode::release(uint16_t usage) {
  if (capture) return host->pushKey(rawKey(usage, false));
  return router->onKey(core::KeyEvent{core::kKeyboardUsagePage, usage, false});
}

bool RouterNode::move(int32_t dx, int32_t dy) {
  if (capture) return host->moveMouse(dx, dy);
  core::PointerEvent ev;
  ev.dx = dx;
  ev.dy = dy;
  return router->onPointer(ev);
}

bool RouterNode::mouse(core::MouseMessage message, uint32_t mouseData) {
  if (!capture) throw std::logic_error("mouse buttons need a capturing node");
  const core::CursorPoint at = host->cursor();
  // The button event is placed at the host's current cursor, so earlier moves decide where it
  // lands.
  return host->pushMouse(core::RawMouseHook{message, at.x, at.y, mouseData, 0});
}

void RouterNode::setReady(std::vector<std::string> peers) {
  std::lock_guard lock(mutex_);
  ready_ = std::move(peers);
}

std::vector<core::RouterStatus> RouterNode::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

RouterRig::RouterRig(WireMode mode, bool manualClock) : mode_(mode), manual_(manualClock) {
  // The delivery thread exists in every mode but stays asleep until the mode is Threaded with
  // something queued, or until the rig stops.
  thread_ = std::thread([this] { threadMain(); });
}

RouterRig::~RouterRig() {
  // Routers stop first (their threads may still send), then the wire's
  // thread, then the routers go while nothing can reach them any more.
  for (auto& [id, node] : nodes_) node->router->stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
  // Nodes are cleared only after join, so no delivery is in flight when a router is destroyed.
  nodes_.clear();
}

core::IRouterClock& RouterRig::routerClock() {
  // A node picks its clock when it is built; the manual clock belongs to the rig, so the rig must
  // outlive its routers.
  return manual_ ? static_cast<core::IRouterClock&>(manualClock_) : core::steadyRouterClock();
}

RouterNode& RouterRig::add(const std::string& id, RouterNodeOptions options) {
  // The node is built outside the lock because its router may start, and start may send, which
  // locks mutex_. The map owns nodes through unique_ptr, so the returned reference stays valid
  // until the rig dies or the same id is added again, which destroys the old node.
  auto node = std::make_unique<RouterNode>(*this, id, options);
  RouterNode& ref = *node;
  std::lock_guard lock(mutex_);
  nodes_[id] = std::move(node);
  return ref;
}

RouterNode& RouterRig::node(const std::string& id) {
  std::lock_guard lock(mutex_);
  return *nodes_.at(id);
}

void RouterRig::setMode(WireMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

bool RouterRig::isCut(const std::string& a, const std::string& b) const {
  // Cuts are stored in one direction only, so both orders are checked. Callers hold mutex_.
  return cuts_.count({a, b}) != 0 || cuts_.count({b, a}) != 0;
}

void RouterRig::send(const std::string& from, const std::string& to, core::Message message) {
  // Every message enters the log, dropped ones with dropped=true. In Held mode nothing is
  // notified, and threadMain's predicate also requires Threaded, so the message waits for
  // deliverNext.
  WireMessage wm{from, to, std::move(message), false};
  WireMode mode;
  {
    std::lock_guard lock(mutex_);
    wm.dropped = isCut(from, to) || nodes_.count(to) == 0;
    log_.push_back(wm);
    if (wm.dropped) return;
    mode = mode_;
    if (mode != WireMode::Direct) {
      queue_.push_back(std::move(wm));
      if (mode == WireMode::Threaded) cv_.notify_all();
      return;
    }
  }
  // Direct delivery runs on the sender's thread after the lock is released, so a reply re-enters
  // send synchronously.
  deliver(wm);
}

void RouterRig::deliver(const WireMessage& message) {
  RouterNode* target = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The cut and the target are checked again because a queued message may be cut after it was
    // queued. Such a message is dropped silently and stays logged with dropped=false.
    if (isCut(message.from, message.to)) return;
    auto it = nodes_.find(message.to);
    if (it == nodes_.end()) return;
    target = it->second.get();
  }
  target->router->onMessage(message.from, message.message);
}

bool RouterRig::deliverNext() {
  WireMessage next;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    next = std::move(queue_.front());
    queue_.pop_front();
  }
  // deliver may queue new messages; deliverHeld keeps calling this until the queue is empty, so
  // replies are delivered too.
  deliver(next);
  return true;
}

std::size_t RouterRig::deliverHeld() {
  std::size_t count = 0;
  while (deliverNext()) ++count;
  return count;
}

std::size_t RouterRig::heldCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// The lock is held except during delivery. busy_ covers the gap between pop and completion so
// waitIdle cannot report idle mid-delivery, and the notify after each delivery wakes waitIdle. On
// stopping it returns even with messages still queued.
void RouterRig::threadMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || (mode_ == WireMode::Threaded && !queue_.empty()); });
    if (stopping_) return;
    WireMessage next = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    deliver(next);
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

// In Held mode with queued messages, this can only time out, since nothing drains the queue.
bool RouterRig::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return queue_.empty() && !busy_; });
}

void RouterRig::cut(const std::string& a, const std::string& b) {
  {
    // The cut is recorded before the routers hear of it, so anything they send to each other in
    // response is dropped. node() throws std::out_of_range for an unknown id.
    std::lock_guard lock(mutex_);
    cuts_.insert({a, b});
  }
  node(a).router->onPeerDisconnected(b);
  node(b).router->onPeerDisconnected(a);
}

std::vector<WireMessage> RouterRig::sent() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t RouterRig::mark() const {
  // The log size serves as a bookmark; passing it as `since` to trace or inputSentBy limits them
  // to later traffic.
  std::lock_guard lock(mutex_);
  return log_.size();
}

std::vector<std::string> RouterRig::trace(const std::string& from, const std::string& to, std::size_t since) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // The log also holds dropped messages, so they appear here and in inputSentBy.
  for (std::size_t i = since; i < log_.size(); ++i) {
    if (log_[i].from == from && log_[i].to == to) out.push_back(describe(log_[i].message));
  }
  return out;
}

std::size_t RouterRig::inputSentBy(const std::string& from, std::size_t since) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (std::size_t i = since; i < log_.size(); ++i) {
    const core::MsgType t = log_[i].message.type;
    if (log_[i].from == from && (t == core::MsgType::Key || t == core::MsgType::Pointer)) ++n;
  }
  return n;
}

}  // namespace zorvane::test
