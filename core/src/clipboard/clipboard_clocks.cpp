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
// Once a clock is set right while the program runs, what was learned and
// done from clocks a day apart no longer holds on either side. The computer
// whose clock stepped moves its own far places back with it and makes its
// links again; the peers forget, with the link, what they learned of its
// clock. A link made again also ends a keyboard-control session on it, which
// is why it is made again only when something rested on clocks a day apart.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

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


// "back by 48 h", "forward by 25 min", to the nearest unit: a step is
// measured against the steady clock a poll later, a little off the amount
// the clock was set by.
std::string stepText(int64_t steppedMs) {
  const int64_t minutes = (std::llabs(steppedMs) + 30'000) / 60'000;
  const std::string by = minutes < 120 ? std::to_string(minutes) + " min" : std::to_string((minutes + 30) / 60) + " h";
  return (steppedMs < 0 ? "back by " : "forward by ") + by;
}

}  // namespace

void ClipboardSync::markApart(const std::string& peerId, ClockApart apart, const std::string& detail) {
  Peer& peer = peers_[peerId];
  peer.onLink.apart = apart;
  bool& logged = apart == ClockApart::Ahead ? peer.aheadLogged : peer.behindLogged;
  if (std::exchange(logged, true)) return;
  const std::string name = shortPeerId(peerId);
  const std::string what = apart == ClockApart::Ahead ? "copies made on " + name + " are not taken here"
                                                      : "copies made here are not taken on " + name;
  log(LogLevel::Warn, "clipboard", what + ": " + kClocksApart + " (" + detail + ")");
}

int64_t ClipboardSync::steppedSincePoll(int64_t now, std::chrono::steady_clock::time_point at) const {
  if (lastPollAt_ == std::chrono::steady_clock::time_point{}) return 0;
  const int64_t passed = std::chrono::duration_cast<std::chrono::milliseconds>(at - lastPollAt_).count();
  const int64_t stepped = now - lastPollMs_ - passed;
  return stepped > kClockStepMs || stepped < -kClockStepMs ? stepped : 0;
}

void ClipboardSync::checkOwnClock(int64_t now, const std::vector<std::string>& online, Due& due) {
  const auto at = std::chrono::steady_clock::now();
  const int64_t stepped = steppedSincePoll(now, at);
  lastPollMs_ = now;
  lastPollAt_ = at;
  if (stepped == 0) return;
  bool apart = false;
  for (const auto& [peerId, peer] : peers_) apart = apart || peer.onLink.apart || peer.onLink.clock.aheadMs > 0;
  const bool farPlaces = lowerFarPlaces(now, stepped, due);
  // Set right, this clock no longer disagrees with a peer's as it did; one
  // that still does is found out again from its next place. Kept, a raise
  // learned before would now put our places far ahead of that peer's clock.
  for (auto& [peerId, peer] : peers_) {
    peer.onLink.clock = PeerClock{};
    peer.onLink.apart.reset();
    peer.aheadLogged = false;
    peer.behindLogged = false;
  }
  if (!apart && !farPlaces) return;
  // The peers learned this clock as it was, or hold its far places: on new
  // links they learn it again, and each side hears what the other holds.
  due.remakeLinks = true;
  if (callbacks_.remakeLinks) {
    for (const std::string& peerId : online) peers_[peerId].onLink.relinking = true;
  }
  std::string text = "this computer's clock was set " + stepText(stepped) +
                     ": what was learned of other computers' clocks starts over";
  if (farPlaces) text += ", places in the order more than a day ahead of it are moved back with it";
  if (callbacks_.remakeLinks) text += ", and the links with peers are made again";
  log(LogLevel::Info, "clipboard", text);
}

bool ClipboardSync::lowerFarPlaces(int64_t now, int64_t stepped, Due& due) {
  bool found = false;
  // Where a place of the clock as it was stands in the clock as set: copies
  // keep their order with those made elsewhere since. Never above now: all
  // of them came before.
  const int64_t top = std::max<int64_t>(now, 0);
  const auto lower = [&](uint64_t& place) {
    if (!farAhead(place, now)) return false;
    int64_t moved = top;
    if (place <= static_cast<uint64_t>(INT64_MAX - std::max<int64_t>(stepped, 0))) {
      moved = std::clamp<int64_t>(static_cast<int64_t>(place) + stepped, 0, top);
    }
    place = static_cast<uint64_t>(moved);
    found = true;
    return true;
  };
  if (ownPlace_ && (stepped < 0 ? farAhead(itemSequence_, now) : farBehind(itemSequence_, now))) {
    // A copy made here, placed by the clock as it was: it moves to the
    // moment it stands for in the clock as set, so that it keeps its order
    // with copies made elsewhere by clocks that were right. Still above all
    // it went above when it was made, though: moved below an item it was
    // copied after, it would lose to it.
    uint64_t above = ownPlace_->above;
    lower(above);
    ownPlace_->above = above;
    int64_t moment = top;
    if (itemSequence_ <= static_cast<uint64_t>(INT64_MAX - std::max<int64_t>(stepped, 0))) {
      moment = static_cast<int64_t>(itemSequence_) + stepped;
    }
    const uint64_t limit = static_cast<uint64_t>(top) + kFarAheadMs;
    itemSequence_ = std::min(std::max(static_cast<uint64_t>(std::max<int64_t>(moment, 0)), above + 1), limit);
    due.keep = true;
    found = true;
  } else if (lower(itemSequence_)) {
    // Kept where it was, the held item would put every later copy out of
    // every peer's reach.
    due.keep = true;
  }
  lower(countFloor_);
  lower(heardFloor_);
  for (auto& [heardAt, sequence] : heard_) {
    lower(sequence);
    // Heard before now, whatever the clock read then.
    heardAt = std::min(heardAt + stepped, now);
  }
  // A peer's place not judged yet that is now far ahead would be refused if
  // it came now; its peer says what it holds again on the new link.
  const auto dropFar = [&](auto& waiting) {
    if (waiting && farAhead(waiting->sequence, now)) {
      waiting.reset();
      found = true;
    }
  };
  for (auto& [peerId, peer] : peers_) {
    dropFar(peer.onLink.incoming);
    dropFar(peer.onLink.offer);
    dropFar(peer.arrived);
  }
  return found;
}

void ClipboardSync::refusedAhead(const std::string& peerId, const Offered& offered, int64_t now) {
  PeerClock& clock = peers_[peerId].onLink.clock;
  if (offered.sequence < kNoClockAbove) {
    clock.aheadMs = std::max(clock.aheadMs, offered.sequence - static_cast<uint64_t>(std::max<int64_t>(now, 0)));
  }
  clock.refused = offered;
  markApart(peerId, ClockApart::Ahead,
            "its place in the order, " + std::to_string(offered.sequence) +
                ", is more than a day ahead of this computer's clock");
}

bool ClipboardSync::seesClockBehind(const std::string& peerId, const Offered& offered, uint64_t size, int64_t now) {
  PeerClock& clock = peers_[peerId].onLink.clock;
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

uint64_t ClipboardSync::PeerClock::raised(uint64_t place, int64_t now) const {
  if (aheadMs == 0) return place;
  // A place above our clock (an item taken from a clock running fast, or a
  // copy made after one) stands for a moment no later than now in our
  // terms: raised as it is, it would land above copies the peer made after
  // we took it. Still above every place raised before from a lower one,
  // so that our copies keep their order (several in one millisecond).
  const uint64_t moment = std::min(place, static_cast<uint64_t>(std::max<int64_t>(now, 0)));
  uint64_t raised = moment > UINT64_MAX - aheadMs ? UINT64_MAX : moment + aheadMs;
  if (place > raisedFrom && raisedTo != UINT64_MAX) raised = std::max(raised, raisedTo + 1);
  if (place == raisedFrom) raised = std::max(raised, raisedTo);
  return raised;
}

void ClipboardSync::PeerClock::noteRaised(uint64_t place, uint64_t raised) {
  if (aheadMs == 0 || place < raisedFrom) return;
  raisedFrom = place;
  raisedTo = std::max(raisedTo, raised);
}

void ClipboardSync::raisePlaces(int64_t now, Due& due) {
  for (auto& [peerId, out] : due.sends) {
    PeerClock& clock = peers_[peerId].onLink.clock;
    // Nothing held stays at 0, as every peer reads it.
    if (out.sequence != 0 || out.kind != Outgoing::Kind::Nothing) {
      const uint64_t raised = clock.raised(out.sequence, now);
      clock.noteRaised(out.sequence, raised);
      out.sequence = raised;
    }
    if (out.kind == Outgoing::Kind::Item && out.item->data.size() <= settings_.maxBytes) {
      clock.sentPlace = std::max(clock.sentPlace, out.sequence);
    }
  }
}

void ClipboardSync::answerRefused(int64_t now, Due& due) {
  for (auto& [peerId, peer] : peers_) {
    PeerClock& clock = peer.onLink.clock;
    if (!clock.refused) continue;
    const Offered offered = *clock.refused;
    clock.refused.reset();
    if (!settings_.push) continue;
    Outgoing held = heldLocked(current_ ? Outgoing::Kind::Item : Outgoing::Kind::Nothing);
    if (!clock.answered.insert({offered.id, held.id}).second) continue;
    const uint64_t raised = clock.raised(itemSequence_, now);
    if (current_ && raised > offered.sequence) {
      // Ours is the newer in its terms, as to any peer that offers an older item.
      clock.noteRaised(itemSequence_, raised);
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
