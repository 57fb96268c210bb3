// Clipboard synchronisation with a peer whose clock is more than a day from
// this one's. Places in the order are wall-clock moments, and one more than a
// day ahead is never taken, so such two computers cannot share copies by
// their places alone. What is done instead:
//   - the one behind refuses the other's places, tells its user which peer
//     and why, and answers a refused item with what it holds at its own
//     place; the one ahead, having sent an item above that place, learns so
//     from the answer and tells its user too;
//   - the one behind still sends its copies, at places raised by as much as
//     the peer's places were seen ahead of its clock (the most seen on this
//     link). A place is never above the clock of the computer that gave it,
//     so that is never more than the peer's clock is ahead: a copy raised so
//     lands at or before the moment it was made there, above every item the
//     peer had offered before it, and below every copy made there after it.

#include <algorithm>
#include <chrono>

#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {
namespace {

constexpr const char* kClocksApart = "the clocks differ by more than a day; set the clock right";
// No clock reads as far as 2^63 ms: a place there tells nothing of one.
constexpr uint64_t kNoClockAbove = uint64_t{1} << 63;

// A step of the wall clock against the steady one larger than this is the
// clock being set (NTP's small steps and slews stay below it).
constexpr int64_t kClockStepMs = 10 * 60 * 1000;

uint64_t raisedBy(uint64_t place, uint64_t aheadMs) {
  return place > UINT64_MAX - aheadMs ? UINT64_MAX : place + aheadMs;
}

}  // namespace

void ClipboardSync::markApart(const std::string& peerId, ClockApart apart, const std::string& detail) {
  stats_.clocksApart[peerId] = apart;
  std::set<std::string>& logged = apart == ClockApart::Ahead ? farAheadLogged_ : farBehindLogged_;
  if (!logged.insert(peerId).second) return;
  const std::string peer = shortPeerId(peerId);
  const std::string what = apart == ClockApart::Ahead ? "copies made on " + peer + " are not taken here"
                                                      : "copies made here are not taken on " + peer;
  log(LogLevel::Warn, "clipboard", what + ": " + kClocksApart + " (" + detail + ")");
}

void ClipboardSync::checkOwnClock(int64_t now) {
  const auto at = std::chrono::steady_clock::now();
  const bool first = lastPollAt_ == std::chrono::steady_clock::time_point{};
  const int64_t passed = std::chrono::duration_cast<std::chrono::milliseconds>(at - lastPollAt_).count();
  const int64_t stepped = now - lastPollMs_ - passed;
  lastPollMs_ = now;
  lastPollAt_ = at;
  if (first || (stepped <= kClockStepMs && stepped >= -kClockStepMs)) return;
  // Set right, this clock no longer disagrees with a peer's as it did; one
  // that still does is found out again from its next place. Kept, a raise
  // learned before would now put our places far ahead of that peer's clock.
  clocks_.clear();
  stats_.clocksApart.clear();
  farAheadLogged_.clear();
  farBehindLogged_.clear();
}

void ClipboardSync::refusedAhead(const std::string& peerId, const Offered& offered, int64_t now) {
  PeerClock& clock = clocks_[peerId];
  if (offered.sequence < kNoClockAbove) {
    clock.aheadMs = std::max(clock.aheadMs, offered.sequence - static_cast<uint64_t>(std::max<int64_t>(now, 0)));
  }
  clock.refused = offered;
  markApart(peerId, ClockApart::Ahead,
            "its place in the order, " + std::to_string(offered.sequence) +
                ", is more than a day ahead of this computer's clock");
}

bool ClipboardSync::seesClockBehind(const std::string& peerId, const Offered& offered, uint64_t size, int64_t now) {
  PeerClock& clock = clocks_[peerId];
  const bool first = !clock.lastOffered;
  const bool newItem = first || *clock.lastOffered != offered.id;
  clock.lastOffered = offered.id;
  // Its first offer on a link says what it held before it heard of ours.
  // An item with data that it offered before may be resent (focus moved),
  // and says nothing new; nothing held at 0 says nothing of its clock.
  if (first || offered.nothing || (size > 0 && !newItem)) return false;
  const auto nowMs = static_cast<uint64_t>(std::max<int64_t>(now, 0));
  if (offered.sequence >= clock.sentPlace || nowMs <= kFarAheadMs || offered.sequence >= nowMs - kFarAheadMs) {
    return false;
  }
  markApart(peerId, ClockApart::Behind,
            "it holds an item at " + std::to_string(offered.sequence) + ", more than a day behind this computer's "
                "clock, after it was sent one at " + std::to_string(clock.sentPlace));
  return true;
}

void ClipboardSync::raisePlaces(Due& due) {
  for (auto& [peerId, out] : due.sends) {
    PeerClock& clock = clocks_[peerId];
    // Nothing held stays at 0, as every peer reads it.
    if (out.sequence != 0 || out.kind != Outgoing::Kind::Nothing) out.sequence = raisedBy(out.sequence, clock.aheadMs);
    if (out.kind == Outgoing::Kind::Item && out.item->data.size() <= settings_.maxBytes) {
      clock.sentPlace = std::max(clock.sentPlace, out.sequence);
    }
  }
}

void ClipboardSync::answerRefused(Due& due) {
  for (auto& [peerId, clock] : clocks_) {
    if (!clock.refused) continue;
    const Offered offered = *clock.refused;
    clock.refused.reset();
    if (!settings_.push) continue;
    Outgoing held = heldLocked(current_ ? Outgoing::Kind::Item : Outgoing::Kind::Nothing);
    if (!clock.answered.insert({offered.id, held.id}).second) continue;
    const uint64_t raised = raisedBy(itemSequence_, clock.aheadMs);
    if (current_ && raised > offered.sequence) {
      // Ours is the newer in its terms, as to any peer that offers an older item.
      held.sequence = raised;
      if (held.item->data.size() <= settings_.maxBytes) clock.sentPlace = std::max(clock.sentPlace, raised);
      due.sends.emplace_back(peerId, std::move(held));
    } else if (offered.withData && (current_ || held.sequence != 0)) {
      // What we hold, at our own place: below the item it sent, and far
      // below its clock, so that it knows its item was not taken. Nothing
      // held at 0 tells it nothing of that.
      if (held.kind == Outgoing::Kind::Item) held.kind = Outgoing::Kind::Holds;
      due.sends.emplace_back(peerId, std::move(held));
    }
  }
}

}  // namespace zorvane::core
