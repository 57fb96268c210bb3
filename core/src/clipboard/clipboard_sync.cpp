#include "zorvane/core/clipboard_sync.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "core/src/clipboard/order_clock.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {
namespace {

constexpr const char* kNotSentTooLarge = "not sent: clipboard item larger than the limit";
constexpr const char* kIgnoredIncoming = "ignored incoming item (too large or type not allowed)";

constexpr const char* kIgnoredBeyondClocks = "ignored an item placed beyond any clock from ";

// A wall clock that moved against the steady one by more than this was set.
constexpr int64_t kClockSetMs = 1000;

// The last event's text, and the computer it was with: the text then ends
// with that computer's short id, which the window replaces by its name.
void noteEvent(ClipboardStats& stats, std::string text, const std::string& peerId = {}) {
  stats.lastEvent = peerId.empty() ? std::move(text) : std::move(text) + shortPeerId(peerId);
  stats.lastPeerId = peerId;
}

const ClipboardItemId& emptyTextId() {
  static const ClipboardItemId id = clipboardItemId(kClipboardTextMime, {});
  return id;
}

// The order of items: the higher place, and at one place the greater id, so
// that every computer settles a tie alike.
bool newer(uint64_t place, const ClipboardItemId& id, uint64_t thanPlace, const ClipboardItemId& thanId) {
  return place != thanPlace ? place > thanPlace : id > thanId;
}

}  // namespace

ClipboardItemId clipboardItemId(std::string_view mime, std::span<const uint8_t> data) {
  cryptoInit();
  // Streamed, so that an item of a megabyte is not copied just to be hashed.
  crypto_generichash_state state;
  ClipboardItemId id{};
  const uint8_t separator = 0;
  crypto_generichash_init(&state, nullptr, 0, id.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(mime.data()), mime.size());
  crypto_generichash_update(&state, &separator, 1);
  crypto_generichash_update(&state, data.data(), data.size());
  crypto_generichash_final(&state, id.data(), id.size());
  return id;
}

ClipboardSync::ClipboardSync(IClipboard* clipboard, std::string selfId, ClipboardSyncCallbacks callbacks,
                             ClipboardSettings settings)
    : clipboard_(clipboard),
      selfId_(std::move(selfId)),
      callbacks_(std::move(callbacks)),
      settings_(settings),
      order_(std::make_unique<OrderClock>()) {
  start_ = now();
  (void)clockAtMost(start_);
  lastLookAt_ = start_.steady;
  lastLookClock_ = start_.wall - start_.steady;
  changeAfterClock_ = lastLookClock_;
  if (clipboard_ != nullptr) lastSeenSequence_ = clipboard_->sequenceNumber();
  startSequence_ = lastSeenSequence_;
  notedSequence_ = lastSeenSequence_;
}

ClipboardSync::~ClipboardSync() = default;

ClipboardSync::Now ClipboardSync::now() const {
  return Now{callbacks_.wallClockMs ? callbacks_.wallClockMs() : unixTimeMs(),
             callbacks_.steadyClockMs ? callbacks_.steadyClockMs() : steadyNowMs()};
}

ClipboardSync::Placed ClipboardSync::Held::placed() const { return Placed{item ? id : emptyTextId(), place}; }

bool ClipboardSync::newerThanHeld(uint64_t place, const ClipboardItemId& id) const {
  // Nothing held at all: any item is newer, whatever its id.
  if (!held_.item && held_.place == 0) return true;
  const Placed ours = held_.placed();
  return newer(place, id, ours.place, ours.id);
}

void ClipboardSync::wakeUp() {
  if (callbacks_.wake) {
    callbacks_.wake();
  } else {
    poll();
  }
}

void ClipboardSync::poll() {
  std::lock_guard polling(pollMutex_);
  const Now at = now();
  Look look = lookAtClipboard(at);
  if (!look.enabled) return;
  // Asked before the mutex is taken: the peer link answers under a lock of
  // its own, and no lock of ours is held across a call into it.
  std::vector<std::string> online;
  if (callbacks_.onlinePeers) online = callbacks_.onlinePeers();
  Due due;
  Held kept;
  std::optional<ClipboardShown> shown;
  {
    std::lock_guard lock(mutex_);
    if (!settings_.enabled) return;
    (void)clockAtMost(at);
    // The clipboard first: a copy made here before an item arrived is
    // judged with that item, and wins when it is the newer.
    if (look.read) takeLocalRead(look, at, due);
    // A higher place for the item held first: an item that arrived with it
    // is judged against the item as it stands now, or an older one would
    // be written for a moment.
    takeHigherPlaces(due);
    // What the clipboard shows until an item that arrives now is written.
    const Held before = held_;
    judgeArrivals(due);
    judgeOffers(due);
    gatherSends(online, due);
    if (startRead_) order_->settle(earliestUnreadCopy());
    // The next start moves the kept place on by the time the wall clock
    // says passed since it was kept: a clock set since would count as
    // time passed. Kept again, it counts from the clock as set.
    const int64_t clock = at.wall - at.steady;
    if (held_.item && keptClock_ && std::llabs(clock - *keptClock_) > kClockSetMs) due.keep = true;
    if (due.keep && held_.item) {
      kept = held_;
      keptClock_ = clock;
      if (due.write && before.item) shown = ClipboardShown{before.id, before.place, before.from};
    } else {
      due.keep = false;
    }
    for (auto& [peerId, out] : due.sends) out.endedLinks = endedLinks(peerId);
  }
  // The item that arrived is kept before it is written, with what the
  // clipboard shows until then: stopped while a large item is written, the
  // next run would otherwise find the older item beside a state that names
  // the new one, and take it for a copy made while it was not running. Kept
  // after the write instead, it would take the item that arrived for such a
  // copy where the clipboard cannot tell when its content was placed.
  if (due.keep && callbacks_.keep) callbacks_.keep(kept.id, kept.place, kept.from, at.wall, shown);
  if (due.write && writeReceived(due.write, look.counter) && shown && callbacks_.keep) {
    callbacks_.keep(kept.id, kept.place, kept.from, at.wall, std::nullopt);
  }
  for (const auto& [peerId, out] : due.sends) sendItem(peerId, out);
}

ClipboardSync::Look ClipboardSync::lookAtClipboard(const Now& now) {
  Look look;
  if (clipboard_ == nullptr) {
    look.enabled = settings().enabled;
    return look;
  }
  look.counter = clipboard_->sequenceNumber();
  bool images = false;
  uint32_t maxBytes = 0;
  {
    std::lock_guard lock(mutex_);
    const int64_t previousLook = lastLookAt_;
    const int64_t previousClock = lastLookClock_;
    lastLookAt_ = now.steady;
    lastLookClock_ = now.wall - now.steady;
    if (look.counter != lastSeenSequence_ && look.counter != notedSequence_) {
      // Seen to change, perhaps while sync is off: if the clipboard cannot
      // tell when the copy was made, this is when it counts from.
      notedSequence_ = look.counter;
      changeSeenAt_ = now.steady;
      changeAfter_ = previousLook;
      changeAfterClock_ = previousClock;
    }
    look.enabled = settings_.enabled;
    if (!look.enabled) return look;
    look.read = look.counter != lastSeenSequence_ || !held_.item || !startRead_ || rereadClipboard_;
    images = settings_.images;
    maxBytes = settings_.maxBytes;
  }
  if (!look.read) return look;
  // An image is bounded by the sync limit here, before the backend copies
  // or converts a pixel: one larger than the limit could never be sent.
  // Such an image reads as no item, like an image while images are off.
  look.copiedAtMs = clipboard_->copiedAtMs();
  look.item = clipboard_->read(images, maxBytes);
  if (clipboard_->sequenceNumber() != look.counter) {
    // Changed while it was read: the next poll reads it again.
    look.read = false;
    look.item.reset();
    return look;
  }
  if (look.item) look.id = clipboardItemId(look.item->mime, look.item->data);
  return look;
}

int64_t ClipboardSync::earliestUnreadCopy() const {
  // The content found at start that has not been read as an item yet (an
  // image while images are off, or over the limit) is placed once it is,
  // at the moment its clipboard tells, which may lie before the start: a
  // place heard of since, folded into the lead meanwhile, would put that
  // older copy above it. Nothing is folded until then.
  if (!startJudged_ && lastSeenSequence_ == startSequence_) return std::numeric_limits<int64_t>::min();
  // A copy not read yet was made after the look before the one that first
  // saw it, and one not seen yet after the last look.
  return notedSequence_ != lastSeenSequence_ ? changeAfter_ : lastLookAt_;
}

uint64_t ClipboardSync::placeOfCopy(int64_t copiedAtMs, int64_t seenAt, int64_t after, const Now& now) {
  // When it was made where the clipboard can tell, else when it was first
  // seen; never before the look that did not see it yet, nor after now. The
  // clipboard tells the moment by the wall clock as it read then: taken
  // back to the steady clock, and bounded by the looks, a clock set since
  // cannot move it.
  // Set between the look before and now, the clock read something else
  // when the clipboard timed the copy: when it was seen is all that is
  // known then, as where the clipboard tells nothing.
  // Set by less than we take for a setting, the clock read either as at
  // the look before or as now when the clipboard timed the copy: taken back
  // by the reading that puts it later, the copy lies at its moment or after
  // it by no more than the step, never before it, where an offer heard just
  // before the copy would win over it. Timed before the look that did not
  // see it yet even so, it was timed by a clock that read otherwise than at
  // both looks, and when it was seen is all that is known again.
  int64_t at = seenAt;
  const int64_t clock = now.wall - now.steady;
  const bool clockSet = std::llabs(clock - changeAfterClock_) > kClockSetMs;
  const int64_t timed = copiedAtMs - std::min(clock, changeAfterClock_);
  if (copiedAtMs > 0 && !clockSet && timed >= after) at = std::min(timed, now.steady);
  at = std::clamp(at, after, now.steady);
  const uint64_t place = order_->placeAt(at, now.wall - (now.steady - at));
  holdOwnCopy(place, at);
  return place;
}

std::optional<ClipboardKept> ClipboardSync::recallKept(const Look& look) {
  if (!callbacks_.recall) return std::nullopt;
  std::optional<ClipboardKept> kept =
      callbacks_.recall(look.item ? std::optional<ClipboardItemId>(look.id) : std::nullopt);
  if (!kept) return std::nullopt;
  // The moment it was kept comes from the same file as the place, and is
  // judged like one before it counts as a clock reading: taken first, a
  // damaged moment would carry a damaged place past the judgement.
  if (kept->keptAtMs > 0 && beyondAnyClock(static_cast<uint64_t>(kept->keptAtMs), start_)) {
    log(LogLevel::Warn, "clipboard",
        "clipboard state ignored: the moment it was kept (" + std::to_string(kept->keptAtMs) +
            ") is beyond any clock");
    return std::nullopt;
  }
  // The clock read that far when the item was kept: set back since, it
  // does not narrow what is taken, as a clock set back while running does
  // not.
  if (kept->keptAtMs > 0) (void)clockAtMost(Now{kept->keptAtMs, start_.steady});
  if (beyondAnyClock(kept->sequence, start_)) {
    // No clock gives such a place: a fault of the file's, or of a peer's
    // taken by an earlier version. Kept, it would put every later copy
    // where peers refuse it. The item found counts as if nothing had been
    // kept.
    log(LogLevel::Warn, "clipboard",
        "clipboard state ignored: its place in the order (" + std::to_string(kept->sequence) + ") is beyond any clock");
    return std::nullopt;
  }
  // Shown while the kept item was written over it, it was the older of the
  // two: one placed above it is a damaged file's, and the item found is
  // judged without it.
  if (kept->shown && kept->shown->sequence > kept->sequence) kept->shown.reset();
  // Held before this run: every copy from now on goes above it, and its
  // lead over this clock moves on through the time the program was not
  // running, as far as the wall clock tells it (a clock set back since
  // tells nothing: then from the start).
  int64_t seenAt = start_.steady;
  if (kept->keptAtMs > 0 && start_.wall >= kept->keptAtMs) seenAt -= start_.wall - kept->keptAtMs;
  order_->see(seenAt, kept->sequence);
  return kept;
}

uint64_t ClipboardSync::placeAtStart(const Look& look, const std::optional<ClipboardKept>& kept) const {
  // Copied while the program was not running: after the item held then,
  // at the moment the clipboard tells (no later than the start), else at
  // the start.
  int64_t at = start_.steady;
  if (look.copiedAtMs > 0 && look.copiedAtMs < start_.wall) at -= start_.wall - look.copiedAtMs;
  uint64_t place = order_->placeAt(at, start_.wall - (start_.steady - at));
  // Above the kept item, but never where peers refuse a place: the kept
  // place was judged below the limit, not below the limit less one.
  if (kept) place = std::max(place, std::min(kept->sequence + 1, OrderClock::kPlaceLimit - 1));
  return place;
}

void ClipboardSync::holdOwnCopy(uint64_t place, int64_t at) {
  held_.place = place;
  held_.from = selfId_;
  order_->see(at, place);
}

void ClipboardSync::takeLocalRead(Look& look, const Now& now, Due& due) {
  const bool first = !startRead_;
  const bool moved = look.counter != lastSeenSequence_;
  startRead_ = true;
  rereadClipboard_ = false;
  lastSeenSequence_ = look.counter;
  if (first) startKept_ = recallKept(look);
  // The content found at start, read as an item for the first time (at the
  // first look, or once the settings let an image be read): judged against
  // what the last run kept, never as a copy made now.
  const bool atStart = look.counter == startSequence_ && !startJudged_ && look.item.has_value();
  std::optional<ClipboardKept> kept = atStart ? startKept_ : std::nullopt;
  if (kept && !first && callbacks_.recall) {
    const std::optional<ClipboardKept> again = callbacks_.recall(look.id);
    kept->sameItem = again && again->sameItem;
    kept->shown = again && kept->shown ? again->shown : std::nullopt;
  }
  const bool noted = notedSequence_ == look.counter;
  const int64_t seenAt = noted ? changeSeenAt_ : now.steady;
  const int64_t after = noted ? changeAfter_ : now.steady;
  if (!look.item) {
    // A copy here that reads as no item (content marked private, an image
    // while images are off or over the limit, the clipboard emptied) is
    // still this computer's newest: nothing of it is sent, and no older item
    // replaces it. Found at start it is of unknown age, and nothing is held.
    if (moved && !(first && look.counter == startSequence_)) {
      placeOfCopy(look.copiedAtMs, seenAt, after, now);
      held_.item.reset();
    }
    return;
  }
  if (held_.item && look.id == held_.id) {
    // The same content again. Copied again by hand (the counter moved, and
    // not by a write of ours, whose counter is taken after it), it is still
    // the user's newest copy and takes a new place, above an item a peer
    // copied just before; the peers that hold it take the new place.
    // Read again for another reason (settings changed), it is no copy.
    if (!moved) return;
    placeOfCopy(look.copiedAtMs, seenAt, after, now);
    due.keep = true;
    due.newLocal = held_.id;
    return;
  }

  bool fresh = true;  // a copy no peer has: sent to the online peers
  if (atStart) startJudged_ = true;
  if (kept && kept->sameItem && atStart) {
    // What this computer held when its program last ran. (Copied again
    // since this program started, it is a copy like any, below.)
    held_.place = kept->sequence;
    held_.from = kept->owner;
    fresh = false;
  } else if (kept && kept->shown && atStart) {
    // What the clipboard showed while the kept item was written over it:
    // the program stopped before the write landed. The older item, at its
    // own place; the kept one is newer and comes back from the peers that
    // hold it.
    held_.place = kept->shown->sequence;
    held_.from = kept->shown->owner;
    fresh = false;
  } else if (atStart) {
    // On the clipboard when the program started, and not what it held
    // before: copied while it was not running, after all it held then.
    // Without a kept item or the clipboard's time its age is unknown, and
    // any copy is newer.
    if (!kept && look.copiedAtMs <= 0) {
      held_.place = 0;
      held_.from = selfId_;
      fresh = false;
    } else {
      holdOwnCopy(placeAtStart(look, kept), start_.steady);
    }
  } else {
    // Copied while this program ran (while sync was off, perhaps).
    placeOfCopy(look.copiedAtMs, seenAt, after, now);
  }
  held_.item = std::make_shared<const ClipboardItem>(std::move(*look.item));
  held_.id = look.id;
  due.keep = true;
  if (fresh) due.newLocal = held_.id;
}

void ClipboardSync::judgeArrivals(Due& due) {
  for (auto& [peerId, peer] : peers_) {
    if (!peer.arrived) continue;
    Arrived arrived = std::move(*peer.arrived);
    peer.arrived.reset();
    const bool alreadyHeld = held_.item && arrived.id == held_.id;
    // The newest item wins; the same item again only when at a higher place
    // (copied again there), or resent at its own (focus moved).
    if (alreadyHeld ? arrived.sequence < held_.place : !newerThanHeld(arrived.sequence, arrived.id)) {
      ++stats_.stale;
      continue;
    }
    // Held already at that place (resent when focus moved, or answering an
    // offer of ours): received, with nothing to take.
    if (!alreadyHeld || arrived.sequence > held_.place) {
      held_.place = arrived.sequence;
      held_.from = peerId;
      due.keep = true;
      due.relay = true;
    }
    ++stats_.received;
    noteEvent(stats_, "received " + std::to_string(arrived.item->data.size()) + " bytes from ", peerId);
    // The same content again (a peer answering the item we hold with its
    // higher place) only takes the place: writing it would show up as a new
    // copy in other programs.
    if (alreadyHeld) continue;
    held_.item = std::move(arrived.item);
    held_.id = arrived.id;
    due.write = held_.item;
  }
  // A local copy that an item newer still replaced is not sent.
  if (due.newLocal && (!held_.item || *due.newLocal != held_.id)) due.newLocal.reset();
  // A local copy goes out as an item of its own; the same content copied
  // here and placed higher still by a peer in the same pass is that peer's,
  // and its place goes on like any taken from a peer, or the computers
  // beyond this one never hear of it.
  if (due.newLocal && held_.from == selfId_) due.relay = false;
  if (due.write && due.write != held_.item) due.write.reset();
}

bool ClipboardSync::onItsWay(const std::string& exceptPeer, const ClipboardItemId& id) const {
  return std::any_of(peers_.begin(), peers_.end(), [&](const auto& entry) {
    const std::optional<Transfer>& incoming = entry.second.onLink.incoming;
    return entry.first != exceptPeer && incoming && incoming->id == id && incoming->size > 0;
  });
}

void ClipboardSync::takeHigherPlaces(Due& due) {
  if (!held_.item || !settings_.push) return;
  for (auto& [peerId, peer] : peers_) {
    const std::optional<Offered>& offered = peer.onLink.offer;
    if (!offered || offered->nothing || offered->id != held_.id || offered->sequence <= held_.place) continue;
    takeHeldPlace(peerId, offered->sequence, due);
    peer.onLink.offer.reset();
  }
}

void ClipboardSync::takeHeldPlace(const std::string& peerId, uint64_t place, Due& due) {
  // The same item at a higher place (copied again there): the place is
  // taken, and goes on to the other peers.
  held_.place = place;
  held_.from = peerId;
  due.keep = true;
  due.relay = true;
}

void ClipboardSync::judgeOffers(Due& due) {
  // A peer offers what it holds. One that holds an older item than ours, or
  // nothing, gets ours, which also tells it our place, so that its next
  // copy is newer than our item. One that holds a newer item but offered
  // it without its data is told what we hold, so that it answers with it.
  // Each offer is answered at most once, and only toward the newer item:
  // the side with the older item answers only an offer without data, and
  // the other answers that with the item itself, which nobody answers.
  for (auto& [peerId, peer] : peers_) {
    if (!peer.onLink.offer) continue;
    const Offered offered = *peer.onLink.offer;
    if (!settings_.push) {
      peer.onLink.offer.reset();
      continue;
    }
    if (held_.item && !offered.nothing && offered.id == held_.id) {
      peer.onLink.offer.reset();
      if (offered.sequence > held_.place) {
        // An item held since it arrived in this same pass, after the higher
        // places were taken.
        takeHeldPlace(peerId, offered.sequence, due);
      } else if (offered.sequence < held_.place) {
        due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Holds));
      }
      continue;
    }
    const bool oursIsNewer = offered.nothing || !newerThanHeld(offered.sequence, offered.id);
    if (!oursIsNewer && !offered.withData && onItsWay(peerId, offered.id)) {
      // Another peer is sending it already: judged again once that transfer
      // ends, whole (then held) or broken (then asked for here).
      continue;
    }
    peer.onLink.offer.reset();
    if (oursIsNewer) {
      if (held_.item) due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Item));
    } else if (!offered.withData) {
      due.sends.emplace_back(peerId, heldLocked(held_.item ? Outgoing::Kind::Holds : Outgoing::Kind::Nothing));
    }
  }
}

void ClipboardSync::gatherSends(const std::vector<std::string>& online, Due& due) {
  auto sendsTo = [&due](const std::string& peerId) {
    return std::any_of(due.sends.begin(), due.sends.end(), [&](const auto& send) { return send.first == peerId; });
  };
  auto sendsItemTo = [&due](const std::string& peerId) {
    return std::any_of(due.sends.begin(), due.sends.end(), [&](const auto& send) {
      return send.first == peerId && send.second.kind == Outgoing::Kind::Item;
    });
  };
  if (announceToAll_) {
    for (const std::string& peerId : online) peers_[peerId].onLink.announceDue = true;
    announceToAll_ = false;
  }
  if (settings_.push) {
    if (due.newLocal && held_.from == selfId_) {
      for (const std::string& peerId : online) {
        if (!sendsItemTo(peerId)) due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Item));
      }
    } else if (due.relay && held_.item) {
      // Taken from a peer: the others hear of it without its data, and
      // those that hold an older item answer. Not the peer it came from,
      // nor one whose last offer was this item at this place or newer.
      const Placed ours = held_.placed();
      for (const std::string& peerId : online) {
        if (peerId == held_.from || sendsTo(peerId)) continue;
        const std::optional<Placed>& theirs = peers_[peerId].onLink.holds;
        const bool theyHoldNothing = theirs && theirs->place == 0 && theirs->id == emptyTextId();
        if (theirs && !theyHoldNothing && !newer(ours.place, ours.id, theirs->place, theirs->id)) continue;
        due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Holds));
      }
    }
    // A new link: the peer is told what we hold; whichever side holds the
    // newer item answers with it.
    for (const std::string& peerId : online) {
      if (!peers_[peerId].onLink.announceDue || sendsTo(peerId)) continue;
      due.sends.emplace_back(peerId, heldLocked(held_.item ? Outgoing::Kind::Holds : Outgoing::Kind::Nothing));
    }
  }
  for (auto& [peerId, peer] : peers_) {
    if (peer.onLink.pushDue && held_.item && !sendsItemTo(peerId)) {
      due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Item));
    }
    peer.onLink.announceDue = false;
    peer.onLink.pushDue = false;
  }
}

ClipboardSync::Outgoing ClipboardSync::heldLocked(Outgoing::Kind kind) const {
  if (!held_.item || kind == Outgoing::Kind::Nothing) {
    // At the place of a copy that is not shared (private content, say), so
    // that only a newer item answers it; else at 0: nothing held.
    return Outgoing{Outgoing::Kind::Nothing, nullptr, held_.item ? 0 : held_.place, emptyTextId()};
  }
  return Outgoing{kind, held_.item, held_.place, held_.id};
}

bool ClipboardSync::writeReceived(const SharedItem& item, uint64_t counter) {
  if (clipboard_ == nullptr) return false;
  // Copied here since this poll looked: the copy stays, and the next poll
  // reads it; it is newer than this item. The clipboard compares the counter
  // with the write as one step: a copy made between a separate look and the
  // write would be overwritten. A refused write leaves the counter where the
  // next poll looks from.
  if (!clipboard_->writeIfUnchanged(*item, counter)) return false;
  // The counter our own write left, so the next poll does not see it as a
  // local copy and send the item straight back, while a copy the user made
  // right after it still moves the counter past it.
  uint64_t after = clipboard_->writtenSequence();
  if (after == 0) after = clipboard_->sequenceNumber();
  std::lock_guard lock(mutex_);
  lastSeenSequence_ = after;
  notedSequence_ = after;
  return true;
}

void ClipboardSync::onPeerConnected(const std::string& peerId) {
  {
    std::lock_guard lock(mutex_);
    // Also heard when a new connection replaced the session's without it
    // ending: what was answered or told on the old one may never have
    // arrived, so it is said again on this one, and what the peer said it
    // held there may no longer hold.
    LinkState& link = peers_[peerId].onLink;
    link.holds.reset();
    link.refused = false;
    // The rest of an item the old connection was bringing never comes.
    link.incoming.reset();
    if (!settings_.enabled || !settings_.push) return;
    // One side speaks first, the other answers: offers crossing on the wire
    // would each be answered with the newer item, which would go twice.
    if (selfId_ > peerId) return;
    link.announceDue = true;
  }
  wakeUp();
}

void ClipboardSync::pushTo(const std::string& peerId) {
  {
    std::lock_guard lock(mutex_);
    if (!settings_.enabled) return;
    peers_[peerId].onLink.pushDue = true;
  }
  wakeUp();
}

uint64_t ClipboardSync::endedLinks(const std::string& peerId) const {
  const auto found = peers_.find(peerId);
  return found == peers_.end() ? 0 : found->second.endedLinks;
}

uint64_t ClipboardSync::clockAtMost(const Now& now) {
  // Saturating: a reading this far off is refused by the caller, not
  // wrapped round into one that passes.
  int64_t lead = 0;
  if (__builtin_sub_overflow(now.wall, now.steady, &lead)) lead = now.wall < 0 ? INT64_MIN : INT64_MAX;
  if (!wallLead_ || lead > *wallLead_) wallLead_ = lead;
  int64_t clock = 0;
  if (__builtin_add_overflow(now.steady, *wallLead_, &clock)) clock = now.steady < 0 ? INT64_MIN : INT64_MAX;
  return clock > 0 ? static_cast<uint64_t>(clock) : 0;
}

bool ClipboardSync::beyondAnyClock(uint64_t place, const Now& now) {
  // clockAtMost is below 2^63, so the sum stays within 64 bits.
  return place >= OrderClock::kPlaceLimit || place > clockAtMost(now) + OrderClock::kFarAheadMs;
}

void ClipboardSync::sendItem(const std::string& peerId, const Outgoing& out) {
  {
    std::lock_guard lock(mutex_);
    // Decided on a link that has dropped since: a new one starts with what
    // each side holds, and says it again.
    if (endedLinks(peerId) != out.endedLinks) return;
  }
  if (out.kind != Outgoing::Kind::Item) {
    // What is held, without its data: an offer of size 0 and no chunk (at
    // sequence 0 with the empty text's id: nothing is held). A peer that
    // holds a newer item answers with it; to an older program it is a
    // transfer that never completes and that the next offer replaces.
    if (callbacks_.send) {
      Message offer(MsgType::ClipOffer);
      offer.setBytes(kClipTagId, out.id)
          .setU64(kClipTagSequence, out.sequence)
          .setU64(kClipTagSize, 0)
          .setString(kClipTagMime, out.item ? out.item->mime : std::string(kClipboardTextMime));
      callbacks_.send(peerId, std::move(offer));
    }
    return;
  }
  const std::vector<uint8_t>& data = out.item->data;
  {
    std::lock_guard lock(mutex_);
    if (data.size() > settings_.maxBytes) {
      ++stats_.rejected;
      noteEvent(stats_, kNotSentTooLarge);
      return;
    }
  }
  if (!callbacks_.send) return;

  Message offer(MsgType::ClipOffer);
  offer.setBytes(kClipTagId, out.id)
      .setU64(kClipTagSequence, out.sequence)
      .setU64(kClipTagSize, data.size())
      .setString(kClipTagMime, out.item->mime);
  callbacks_.send(peerId, std::move(offer));

  // Empty data still goes as one chunk: the receiver completes an item only
  // when a chunk arrives.
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min(kClipChunkBytes, data.size() - offset);
    Message chunk(MsgType::ClipChunk);
    chunk.setBytes(kClipTagId, out.id)
        .setU64(kClipTagOffset, offset)
        .setBytes(kClipTagData, std::span<const uint8_t>(data.data() + offset, length));
    callbacks_.send(peerId, std::move(chunk));
    offset += length;
  } while (offset < data.size());

  std::lock_guard lock(mutex_);
  ++stats_.sent;
  noteEvent(stats_, "sent " + std::to_string(data.size()) + " bytes to ", peerId);
}

void ClipboardSync::onMessage(const std::string& peerId, const Message& message) {
  std::optional<Transfer> done;
  {
    std::lock_guard lock(mutex_);
    if (!settings_.enabled) return;
    if (message.type == MsgType::ClipOffer) {
      onOffer(peerId, message);
    } else if (message.type == MsgType::ClipChunk) {
      done = onChunk(peerId, message);
      if (!done) return;
    } else {
      return;
    }
  }
  if (done) {
    // Hashed without the lock; judged by the next poll, after it has looked
    // at the clipboard.
    const ClipboardItemId id = clipboardItemId(done->mime, done->data);
    std::lock_guard lock(mutex_);
    if (id != done->id) {
      ++stats_.digestMismatches;
      return;
    }
    // One waiting per peer: its newer item replaces an older one, by the
    // order every computer judges by (at one place, the greater id), so that
    // all end on the same of two items a peer sent at one place.
    std::optional<Arrived>& arrived = peers_[peerId].arrived;
    if (arrived && !newer(done->sequence, id, arrived->sequence, arrived->id)) return;
    arrived = Arrived{std::make_shared<const ClipboardItem>(ClipboardItem{std::move(done->mime), std::move(done->data)}),
                      id, done->sequence};
  }
  wakeUp();
}

void ClipboardSync::onOffer(const std::string& peerId, const Message& message) {
  const std::vector<uint8_t>* idField = message.getBytes(kClipTagId);
  if (idField == nullptr || idField->size() != kDigestBytes) return;
  // The size travels in 64 bits: it is compared with the limit as it came,
  // and narrowed only once it is known to fit.
  const uint64_t size = message.getU64(kClipTagSize).value_or(0);
  const std::string mime = message.getString(kClipTagMime).value_or("");
  const uint64_t sequence = message.getU64(kClipTagSequence).value_or(0);
  ClipboardItemId offeredId{};
  std::copy(idField->begin(), idField->end(), offeredId.begin());
  Peer& peer = peers_[peerId];
  LinkState& link = peer.onLink;
  const Now at = now();
  if (beyondAnyClock(sequence, at)) {
    // No clock gives such a place: taken, it would put every later copy
    // here where peers refuse it. Neither taken nor answered; its chunks,
    // if any follow, have no transfer to go to.
    link.incoming.reset();
    link.offer.reset();
    ++stats_.rejected;
    noteEvent(stats_, kIgnoredBeyondClocks, peerId);
    if (!peer.farLogged) {
      // Once per peer: a faulty peer may keep offering it.
      peer.farLogged = true;
      log(LogLevel::Warn, "clipboard",
          std::string(kIgnoredBeyondClocks) + shortPeerId(peerId) + " (place " + std::to_string(sequence) +
              "; this computer's clock reads " + std::to_string(at.wall) + " ms)");
    }
    return;
  }
  // A copy made here from now on is later than the one offered, whatever
  // the two clocks say, also when its item never arrives whole.
  order_->see(at.steady, sequence);
  // What the peer holds, to be answered (or not) by the next poll.
  const bool nothing = sequence == 0 && size == 0 && offeredId == emptyTextId();
  // Empty text is offered at size 0 too; its one chunk follows.
  const bool withData = size > 0 || offeredId == emptyTextId();
  link.offer = Offered{offeredId, sequence, nothing, withData};
  link.holds = Placed{offeredId, sequence};

  const bool typeAllowed = mime == kClipboardTextMime || (settings_.images && mime == kClipboardImageMime);
  if (size > settings_.maxBytes || !typeAllowed) {
    ++stats_.rejected;
    noteEvent(stats_, kIgnoredIncoming);
    link.incoming.reset();
    link.refused = true;
    return;
  }
  Transfer transfer;
  transfer.id = offeredId;
  transfer.sequence = sequence;
  transfer.size = static_cast<uint32_t>(size);
  transfer.mime = mime;
  try {
    transfer.data.reserve(transfer.size);
  } catch (const std::bad_alloc&) {
    // No room for the item now: as if the transfer had failed a check, so a
    // later offer starts over.
    link.incoming.reset();
    return;
  }
  link.incoming = std::move(transfer);
}

std::optional<ClipboardSync::Transfer> ClipboardSync::onChunk(const std::string& peerId, const Message& message) {
  const auto found = peers_.find(peerId);
  if (found == peers_.end() || !found->second.onLink.incoming) return std::nullopt;
  std::optional<Transfer>& incoming = found->second.onLink.incoming;
  Transfer& transfer = *incoming;
  const std::vector<uint8_t>* idField = message.getBytes(kClipTagId);
  const std::vector<uint8_t>* bytes = message.getBytes(kClipTagData);
  if (idField == nullptr || bytes == nullptr) return std::nullopt;
  if (!std::equal(idField->begin(), idField->end(), transfer.id.begin(), transfer.id.end())) return std::nullopt;

  // Out of order, overlapping or past the announced size: the transfer is
  // broken and a later offer starts over.
  const std::optional<uint64_t> offset = message.getU64(kClipTagOffset);
  if (!offset || *offset != transfer.data.size() ||
      bytes->size() > static_cast<uint64_t>(transfer.size) - transfer.data.size()) {
    incoming.reset();
    return std::nullopt;
  }
  transfer.data.insert(transfer.data.end(), bytes->begin(), bytes->end());
  if (transfer.data.size() < transfer.size) return std::nullopt;
  Transfer done = std::move(transfer);
  incoming.reset();
  return done;
}

void ClipboardSync::onPeerDisconnected(const std::string& peerId) {
  std::lock_guard lock(mutex_);
  // The peer may come back as a program started anew, holding anything: a
  // new link brings its offer again. An item that arrived whole is still
  // judged.
  peers_[peerId].endLink();
}

void ClipboardSync::setSettings(ClipboardSettings settings) {
  std::lock_guard lock(mutex_);
  // The last read was bounded by these two; read again once they change, so
  // that an image refused under the old limit (or with images off) is taken
  // up without waiting for the next copy.
  if (settings.images != settings_.images || settings.maxBytes != settings_.maxBytes) rereadClipboard_ = true;
  // While sync was off nothing went out or came in, so no peer is known to
  // hold our current item, nor we theirs: each is told what we hold (the
  // next poll, or its connect), and one that holds a newer item answers
  // with it. So too when we accept more than before: an item refused for
  // its type or size comes now.
  if (settings.enabled && !settings_.enabled) announceToAll_ = true;
  const bool widened = (settings.images && !settings_.images) || settings.maxBytes > settings_.maxBytes;
  if (settings.enabled && settings_.enabled && widened) {
    // Our own item, too large to send until now, is told to every peer.
    if (held_.item && held_.item->data.size() > settings_.maxBytes) announceToAll_ = true;
    for (auto& [peerId, peer] : peers_) {
      if (!peer.onLink.refused) continue;
      peer.onLink.refused = false;
      peer.onLink.announceDue = true;
    }
  }
  if (!settings.enabled) {
    // Nothing said or learned on the links while sync was on counts once it
    // comes back.
    for (auto& [peerId, peer] : peers_) {
      peer.onLink = LinkState{};
      peer.arrived.reset();
    }
  }
  settings_ = settings;
}

ClipboardSettings ClipboardSync::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

ClipboardStats ClipboardSync::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace zorvane::core
