#pragma once
// InputRouter decides which computer the local keyboard and mouse drive.
// Each computer plays two roles at once:
//  - controller: it offers its input to a paired peer; once the peer accepts,
//    it swallows its own key and pointer events and forwards them as Key and
//    Pointer messages (pointer motion coalesced to one message per 4 ms);
//  - controlled: it accepts an offer and injects what its controller sends.
// The focus epoch numbers the controller's offers; a controlled computer takes
// Key and Pointer messages only from its controller with the epoch it accepted.
//
// Threads: the capture hook thread (onKey, onPointer), the router's pointer
// thread (flushes held-back motion), the network thread (onMessage,
// onPeerDisconnected, checkOfferTimeout) and the user-interface and scene
// threads (the focus commands). One mutex guards the state. The router never
// holds it across a call of `send`, of `onStatus` or of the injector: messages
// are queued under the mutex and handed to `send` after it is released, in the
// order they were queued, so `send` may even deliver synchronously to a router
// that answers at once. The capture's setCursorLocked is the one call made
// under the mutex (the lock must follow the focus state exactly); it must not
// deliver input events from within.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zorvane/core/config.h"
#include "zorvane/core/input_capture.h"
#include "zorvane/core/input_events.h"
#include "zorvane/core/input_injector.h"
#include "zorvane/core/message.h"

namespace zorvane::core {

// Controller-side focus state.
enum class RouterState : int32_t {
  Local = 0,     // this computer's input stays here
  Offering = 1,  // an offer is out, not yet accepted
  Remote = 2,    // a peer accepted; local input goes there
};

// "local", "offering", "remote"; "?" for any other value.
const char* routerStateName(int state);
inline const char* routerStateName(RouterState state) { return routerStateName(static_cast<int>(state)); }

struct RouterStatus {
  RouterState state = RouterState::Local;
  std::string focusPeer;     // peer offered to or controlled; empty when local
  std::string controlledBy;  // peer controlling this computer; empty when none
  uint64_t epoch = 0;
  // Key messages forwarded from the keyboard and Pointer messages sent (not the
  // key-ups sent when focus returns).
  uint64_t eventsSent = 0;
  uint64_t eventsReceived = 0;  // Key and Pointer messages accepted from a controller
  std::string reason;           // what the last change was

  bool operator==(const RouterStatus&) const = default;
};

struct InputRouterCallbacks {
  // Queues one message to one peer; must not block and must not call back
  // into the router while the router waits for it (see above). Empty: dropped.
  std::function<void(const std::string& peerId, Message message)> send;
  // Peers that may receive focus, in the order the user sees them.
  std::function<std::vector<std::string>()> readyPeers;
  // After every focus change, without the router's mutex held. May call back
  // into the router.
  std::function<void(const RouterStatus&)> onStatus;
};

// The steady clock the router measures its time-outs and dwell times with.
class IRouterClock {
 public:
  virtual ~IRouterClock() = default;
  virtual int64_t nowNs() = 0;
  // Waits on `cv` (with `lock` held by the caller) until woken or until about
  // `ns` of this clock's time have passed. The caller re-checks its condition.
  virtual void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ns) = 0;
};

// std::chrono::steady_clock; shared and stateless.
IRouterClock& steadyRouterClock();

class InputRouter {
 public:
  // capture and injector may be null and must outlive the router.
  InputRouter(Config config, IInputCapture* capture, IInputInjector* injector, InputRouterCallbacks callbacks,
              bool appliesCtrlCmdRemap, IRouterClock& clock = steadyRouterClock());
  // Performs the steps of stop.
  ~InputRouter();

  InputRouter(const InputRouter&) = delete;
  InputRouter& operator=(const InputRouter&) = delete;

  // Installs the capture callbacks and starts the pointer thread, when there is
  // a capture and input_source is on (true otherwise: no capture is wanted).
  // False when the capture could not start.
  bool start();
  // Stops capture, joins the pointer thread, releases what the injector holds.
  void stop();

  // Hotkeys, edges, pointer speed and the remap setting apply to the next event.
  void updateConfig(const Config& config);
  RouterStatus status() const;
  // An injector exists and may inject (permission granted or not needed).
  bool inputReady();

  void offerFocus(const std::string& peerId, const std::string& reason);
  void returnFocusToLocal(const std::string& reason);
  // Controlled side: hands control back to the controller. False when not controlled.
  bool giveControlBack(const std::string& reason);
  // +1 next, -1 previous, over this computer followed by the ready peers.
  void cycleFocus(int direction);
  // Ends an offer that has not been accepted within 1 s; run every 100 ms.
  void checkOfferTimeout();
  void onPeerDisconnected(const std::string& peerId);
  void onMessage(const std::string& peerId, const Message& message);

  // Capture callbacks, on the hook thread; true = swallow the event.
  bool onKey(const KeyEvent& event);
  bool onPointer(const PointerEvent& event);

 private:
  struct Outgoing {
    std::string peer;
    Message message;
  };
  struct LogLine {
    int level = 0;
    std::string text;
  };
  // What a step decided under the mutex and does after releasing it.
  struct After {
    std::vector<LogLine> logs;
    bool releaseInjected = false;
    bool notify = false;
  };
  enum class HotkeyAction { None, Emergency, Next, Previous };

  // Mutex held: queues a message for the next drain.
  void queueLocked(const std::string& peer, Message message);
  // Hands queued messages to `send` in order, without the mutex. A drain that
  // finds another one running leaves its messages to it.
  void drainOutbox();
  // Releases what the injector holds, logs, sends, notifies.
  void finish(After& after);
  void notifyStatus();
  RouterStatus statusLocked() const;

  // Mutex held. False when already local.
  bool returnLocked(const std::string& reason, After& after);
  void releaseForwardedKeysLocked(const std::string& peer);
  void sendPointerLocked(uint8_t buttons, uint8_t changedButtons, int32_t wheel, int32_t hwheel);
  std::string edgeTargetLocked(const PointerEvent& event, const ScreenRect& bounds) const;
  // Mutex held: the controlling peer changes (or goes); bumps the session.
  void setControllerLocked(std::string peer, uint64_t epoch);

  void onFocusOffer(const std::string& peer, const Message& message);
  void onFocusAccept(const std::string& peer, const Message& message);
  void onFocusRefuse(const std::string& peer, const Message& message);
  void onFocusRelease(const std::string& peer, const Message& message);
  void onRemoteKey(const std::string& peer, const Message& message);
  void onRemotePointer(const std::string& peer, const Message& message);
  void onReleaseAll(const std::string& peer);
  // After an injection made outside the mutex: when control ended or changed
  // hands meanwhile, what was injected may be held by nobody; let go again.
  void releaseIfSessionEnded(uint64_t session);

  void pointerThreadMain();

  IInputCapture* const capture_;
  IInputInjector* const injector_;
  const InputRouterCallbacks callbacks_;
  const bool appliesCtrlCmdRemap_;
  IRouterClock& clock_;

  mutable std::mutex mutex_;
  Config config_;

  // Controller role.
  RouterState state_ = RouterState::Local;
  std::string focusPeer_;
  uint64_t epoch_ = 0;
  int64_t offerDeadlineNs_ = 0;
  std::string reason_;

  // Keys (page-7 usages).
  std::set<uint16_t> pressed_;
  std::set<uint16_t> forwarded_;
  std::set<uint16_t> swallowed_;

  // Pointer.
  std::string edgePeer_;
  int64_t edgeSinceNs_ = 0;
  int64_t accDx_ = 0;
  int64_t accDy_ = 0;
  uint8_t lastButtons_ = 0;
  bool pointerSent_ = false;  // lastSendNs_ holds a time
  int64_t lastSendNs_ = 0;
  bool flushPending_ = false;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread pointerThread_;

  // Controlled role.
  std::string controlledBy_;
  uint64_t controllerEpoch_ = 0;
  uint64_t controlSession_ = 0;  // changes whenever controlledBy_ does
  int32_t cursorX_ = 0;
  int32_t cursorY_ = 0;
  std::string returnEdge_;

  uint64_t eventsSent_ = 0;
  uint64_t eventsReceived_ = 0;

  std::vector<Outgoing> outbox_;
  bool draining_ = false;
};

}  // namespace zorvane::core
