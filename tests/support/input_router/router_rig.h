#pragma once
// Routers joined by an in-memory wire, for tests of focus handoff and
// forwarding:
//
//   RouterRig rig;                                   // direct wire, manual clock
//   RouterNode& a = rig.add(kA, {.capture = true});  // captures over a SimHookHost
//   RouterNode& b = rig.add(kB);                     // injects through a recording sender
//   a.router->offerFocus(kB, "app");                 // b accepts at once on a direct wire
//   a.press(kUsageA);                                // through the hooks: b injects it
//
// A send on one router is an onMessage on the other. The wire delivers
// directly (on the sending thread, so a router that answers at once re-enters
// the sender), holds messages until the test delivers them, or hands them to
// one delivery thread in order, as a network thread would. It records every
// message it was given. `cut` loses a link: each side hears that the other
// disconnected and later messages between them are dropped.
//
// The clock is manual unless asked otherwise: the routers' time moves only
// when the test advances it. Only one node per process may capture (the hook
// procedures reach the capture that started last).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/src/input/hook_events.h"
#include "core/src/input/injector.h"
#include "platform/sim/input/hook_port.h"
#include "platform/sim/input/send_input_port.h"
#include "zorvane/core/config.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/message.h"

namespace zorvane::test {

// Peer ids of the router tests; logs show the first 8 characters.
inline const std::string kHome = "0000aaaa-home";
inline const std::string kPeerA = "1111aaaa-peer-a";
inline const std::string kPeerB = "2222bbbb-peer-b";
inline const std::string kPeerC = "3333cccc-peer-c";

// Keyboard-page usages the router tests use.
inline constexpr uint16_t kUsageA = 0x04;
inline constexpr uint16_t kUsageC = 0x06;
inline constexpr uint16_t kUsageEsc = 0x29;
inline constexpr uint16_t kUsageRight = 0x4F;
inline constexpr uint16_t kUsageLeft = 0x50;
inline constexpr uint16_t kUsageCtrl = 0xE0;
inline constexpr uint16_t kUsageShift = 0xE1;
inline constexpr uint16_t kUsageAlt = 0xE2;
inline constexpr uint16_t kUsageGui = 0xE3;

class ManualRouterClock final : public core::IRouterClock {
 public:
  int64_t nowNs() override { return now_.load(); }
  // Waits at most 1 ms of real time: the waiter then looks at this clock again.
  void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ns) override;
  void advanceMs(int64_t ms) { now_.fetch_add(ms * 1'000'000); }
  void advanceNs(int64_t ns) { now_.fetch_add(ns); }

 private:
  std::atomic<int64_t> now_{1'000'000'000'000};
};

// The real injector over a recording sender, with a record of the calls the
// router made and a gate that can hold the next key injection.
class TapInjector final : public core::IInputInjector {
 public:
  TapInjector(std::shared_ptr<platform::sim::RecordingSender> sender, core::PermissionState injectPermission);

  bool injectKey(const core::KeyEvent& event) override;
  bool injectPointer(const core::PointerEvent& event) override;
  void releaseAll() override;
  core::ScreenRect screenBounds() override { return inner_.screenBounds(); }
  core::InputPermissions permissions() override { return inner_.permissions(); }
  std::string backendName() override { return inner_.backendName(); }

  std::set<uint16_t> pressed() const { return inner_.pressedUsages(); }
  uint8_t heldButtons() const { return inner_.heldButtons(); }
  std::vector<core::KeyEvent> keys() const;
  std::vector<core::PointerEvent> pointers() const;
  int releases() const;

  // The next injectKey waits (before injecting) until openGate.
  void closeGate();
  bool waitUntilHeldAtGate(std::chrono::milliseconds timeout);
  void openGate();

 private:
  core::InputInjector inner_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<core::KeyEvent> keys_;
  std::vector<core::PointerEvent> pointers_;
  int releases_ = 0;
  bool gateClosed_ = false;
  bool heldAtGate_ = false;
};

enum class WireMode { Direct, Held, Threaded };

struct WireMessage {
  std::string from;
  std::string to;
  core::Message message;
  bool dropped = false;  // the link was cut
};

// "FocusOffer e=1 r=hotkey", "Key 0xE0 down e=2", "Pointer 3,-1 b=1 c=1 w=0 h=0 e=2", ...
std::string describe(const core::Message& message);

struct RouterNodeOptions {
  bool capture = false;  // a HookCapture over its own SimHookHost
  bool injector = true;
  core::PermissionState injectPermission = core::PermissionState::NotNeeded;
  core::Config config{};
  bool appliesCtrlCmdRemap = false;
  core::ScreenRect screen{0, 0, 1920, 1080};
  bool start = true;  // InputRouter::start after construction
};

class RouterRig;

class RouterNode {
 public:
  RouterNode(RouterRig& rig, std::string id, const RouterNodeOptions& options);
  ~RouterNode();

  // Keys and pointer events from this computer's user: through the hooks
  // when it captures, else straight into the router's callbacks. True when
  // swallowed.
  bool press(uint16_t usage);
  bool release(uint16_t usage);
  bool move(int32_t dx, int32_t dy);
  bool mouse(core::MouseMessage message, uint32_t mouseData = 0);

  void setReady(std::vector<std::string> peers);
  std::vector<core::RouterStatus> statuses() const;
  core::RouterStatus status() const { return router->status(); }

  const std::string id;
  std::shared_ptr<platform::sim::SimHookHost> host;
  std::shared_ptr<platform::sim::RecordingSender> sender;
  std::unique_ptr<core::IInputCapture> capture;
  std::unique_ptr<TapInjector> injector;
  std::unique_ptr<core::InputRouter> router;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ready_;
  std::vector<core::RouterStatus> statuses_;
};

class RouterRig {
 public:
  explicit RouterRig(WireMode mode = WireMode::Direct, bool manualClock = true);
  ~RouterRig();
  RouterRig(const RouterRig&) = delete;
  RouterRig& operator=(const RouterRig&) = delete;

  // Nodes are added before traffic starts.
  RouterNode& add(const std::string& id, RouterNodeOptions options = {});
  RouterNode& node(const std::string& id);

  ManualRouterClock& clock() { return manualClock_; }
  core::IRouterClock& routerClock();

  void setMode(WireMode mode);
  // Held mode: delivers held messages in order, also those sent while
  // delivering, until none is left; returns how many.
  std::size_t deliverHeld();
  bool deliverNext();
  std::size_t heldCount() const;
  // Threaded mode: true once nothing is queued or being delivered.
  bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The link between a and b is lost.
  void cut(const std::string& a, const std::string& b);

  void send(const std::string& from, const std::string& to, core::Message message);
  std::vector<WireMessage> sent() const;
  std::size_t mark() const;
  // "describe" of each message from -> to sent at or after `since`.
  std::vector<std::string> trace(const std::string& from, const std::string& to, std::size_t since = 0) const;
  // Key and Pointer messages sent by `from` at or after `since`.
  std::size_t inputSentBy(const std::string& from, std::size_t since) const;

 private:
  void deliver(const WireMessage& message);
  void threadMain();
  bool isCut(const std::string& a, const std::string& b) const;

  WireMode mode_;
  bool manual_;
  ManualRouterClock manualClock_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::unique_ptr<RouterNode>> nodes_;
  std::vector<WireMessage> log_;
  std::deque<WireMessage> queue_;
  std::set<std::pair<std::string, std::string>> cuts_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zorvane::test
