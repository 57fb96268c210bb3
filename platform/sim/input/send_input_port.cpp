/*
 * RecordingSender records every batch handed to send and decides how many of its inputs go in from
 * a queue of planned counts. The inserted inputs are appended to an optional journal while the
 * lock is held and are then looped back through a SimHookHost's hooks after it is released. One
 * mutex guards the record, the plans, the screen, the host and the journal. makeSendInputPort
 * wraps a shared sender in an ISendInputPort, and makeInputInjector sets a core InputInjector on
 * that port.
 */
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/input/send_input_port.h"

#include <algorithm>
#include <utility>

#include "core/src/input/hook_events.h"
#include "core/src/input/injector.h"

namespace zorvane::platform::sim {
namespace {

// Wheel delta or X button number in the high word of a hook's mouse data.
uint32_t highWord(int32_t value) {
  // The cast through uint16_t keeps a negative delta's 16-bit two's complement: -120 becomes
  // 0xFF88, and the result 0xFF880000.
  return static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
}

// Only exact flag values map to a message; any combination of bits gives Other.
core::MouseMessage mouseMessage(uint32_t flags) {
  switch (flags) {
    case core::kMouseEventLeftDown: return core::MouseMessage::LeftDown;
    case core::kMouseEventLeftUp: return core::MouseMessage::LeftUp;
    case core::kMouseEventRightDown: return core::MouseMessage::RightDown;
    case core::kMouseEventRightUp: return core::MouseMessage::RightUp;
    case core::kMouseEventMiddleDown: return core::MouseMessage::MiddleDown;
    case core::kMouseEventMiddleUp: return core::MouseMessage::MiddleUp;
    case core::kMouseEventXDown: return core::MouseMessage::XDown;
    case core::kMouseEventXUp: return core::MouseMessage::XUp;
    case core::kMouseEventWheel: return core::MouseMessage::Wheel;
    case core::kMouseEventHWheel: return core::MouseMessage::HWheel;
    default: return core::MouseMessage::Other;
  }
}

// What the hooks see of one inserted input.
void loopBack(SimHookHost& host, const core::SendInputItem& item) {
  // The scan code and the extended flag reach the hook separately, not merged into a 0xE0xx code
  // as in the journal.
  if (item.kind == core::SendInputItem::Kind::Keyboard) {
    core::RawKeyHook raw;
    raw.message = (item.flags & core::kKeyEventKeyUp) != 0 ? core::KeyMessage::KeyUp
                                                           : core::KeyMessage::KeyDown;
    raw.scanCode = item.scan;
    raw.extended = (item.flags & core::kKeyEventExtendedKey) != 0;
    raw.extraInfo = item.extraInfo;
    (void)host.pushKey(raw);
    return;
  }
  // Here the move bit is tested alone, so any input carrying it goes to moveMouse whatever other
  // bits are set.
  if ((item.flags & core::kMouseEventMove) != 0) {
    (void)host.moveMouse(item.dx, item.dy, item.extraInfo);
    return;
  }
  core::RawMouseHook raw;
  raw.message = mouseMessage(item.flags);
  // Button and wheel messages carry the host's current cursor position, where a hook would see the
  // pointer.
  core::CursorPoint at = host.cursor();
  raw.x = at.x;
  raw.y = at.y;
  raw.mouseData = highWord(item.mouseData);
  raw.extraInfo = item.extraInfo;
  (void)host.pushMouse(raw);
}

// Forwards both calls to a shared sender, so every port made from one sender adds to one record.
class RecordingSendPort final : public core::ISendInputPort {
 public:
  explicit RecordingSendPort(std::shared_ptr<RecordingSender> sender)
      : sender_(std::move(sender)) {}
  uint32_t send(std::span<const core::SendInputItem> batch) override {
    return sender_->send(batch);
  }
  core::ScreenRect virtualScreen() override { return sender_->virtualScreen(); }

 private:
  std::shared_ptr<RecordingSender> sender_;
};

}  // namespace

// Counts are queued behind any still waiting, so plans from two calls run one after the other.
void RecordingSender::planInserted(std::vector<uint32_t> counts) {
  std::lock_guard lock(mutex_);
  planned_.insert(planned_.end(), counts.begin(), counts.end());
}

void RecordingSender::setVirtualScreen(core::ScreenRect rect) {
  std::lock_guard lock(mutex_);
  screen_ = rect;
}

void RecordingSender::loopBackTo(std::shared_ptr<SimHookHost> host) {
  std::lock_guard lock(mutex_);
  loopBack_ = std::move(host);
}

// The file is opened before the lock is taken; on failure any earlier journal stays, and on
// success the assignment replaces and destroys it.
core::Status RecordingSender::journalTo(const std::filesystem::path& journal) {
  core::Result<std::unique_ptr<SimInputJournal>> opened = SimInputJournal::open(journal);
  if (!opened) return core::fail(opened.error());
  std::lock_guard lock(mutex_);
  journal_ = std::move(*opened);
  return core::success();
}

std::vector<RecordingSender::Call> RecordingSender::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<core::SendInputItem> RecordingSender::inserted() const {
  std::lock_guard lock(mutex_);
  std::vector<core::SendInputItem> all;
  for (const Call& call : calls_) {
    // Only the first call.inserted inputs of each call count, so a call planned at 0 adds nothing.
    all.insert(all.end(), call.inputs.begin(), call.inputs.begin() + call.inserted);
  }
  return all;
}

// Only the record is cleared; queued plans, the journal and the loop-back host stay.
void RecordingSender::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

uint32_t RecordingSender::send(std::span<const core::SendInputItem> batch) {
  Call call;
  call.inputs.assign(batch.begin(), batch.end());
  std::shared_ptr<SimHookHost> host;
  {
    std::lock_guard lock(mutex_);
    auto inserted = static_cast<uint32_t>(batch.size());
    if (!planned_.empty()) {
      // After planInserted({0, 2}), three-input batches insert 0, then 2, then all 3; a planned
      // count above the batch size is capped at it.
      inserted = std::min(inserted, planned_.front());
      planned_.pop_front();
    }
    call.inserted = inserted;
    // Under the lock, so the journal's lines are in the order of the calls.
    if (journal_) {
      for (uint32_t i = 0; i < inserted; ++i) journal_->append(call.inputs[i]);
    }
    calls_.push_back(call);
    // The host is copied under the lock, so a concurrent loopBackTo cannot drop it while the
    // loop-back below runs.
    host = loopBack_;
  }
  // Outside the lock: the hooks may run callbacks that inject again.
  if (host) {
    // Only the inserted inputs are looped back, in batch order.
    for (uint32_t i = 0; i < call.inserted; ++i) loopBack(*host, call.inputs[i]);
  }
  return call.inserted;
}

core::ScreenRect RecordingSender::virtualScreen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

std::unique_ptr<core::ISendInputPort> makeSendInputPort(std::shared_ptr<RecordingSender> sender) {
  return std::make_unique<RecordingSendPort>(std::move(sender));
}

std::unique_ptr<core::IInputInjector> makeInputInjector(std::shared_ptr<RecordingSender> sender) {
  return std::make_unique<core::InputInjector>(
      makeSendInputPort(std::move(sender)), "sim-sendinput",
      core::InputPermissions{core::PermissionState::NotNeeded, core::PermissionState::Granted, ""});
}

}  // namespace zorvane::platform::sim
