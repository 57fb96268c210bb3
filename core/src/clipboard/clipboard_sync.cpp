#include "zorvane/core/clipboard_sync.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {
namespace {

constexpr const char* kNotSentTooLarge = "not sent: clipboard item larger than the limit";
constexpr const char* kIgnoredIncoming = "ignored incoming item (too large or type not allowed)";

// Offers heard whose arrival may still come before a copy not read yet;
// past this many, the oldest count as heard before every such copy.
constexpr std::size_t kOffersKeptApart = 64;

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
    : clipboard_(clipboard), selfId_(std::move(selfId)), callbacks_(std::move(callbacks)), settings_(settings) {
  startMs_ = nowMs();
  lastLookMs_ = startMs_;
  if (clipboard_ != nullptr) lastSeenSequence_ = clipboard_->sequenceNumber();
  startSequence_ = lastSeenSequence_;
  notedSequence_ = lastSeenSequence_;
}

int64_t ClipboardSync::nowMs() const { return callbacks_.wallClockMs ? callbacks_.wallClockMs() : unixTimeMs(); }

void ClipboardSync::wakeUp() {
  if (callbacks_.wake) {
    callbacks_.wake();
  } else {
    poll();
  }
}

void ClipboardSync::poll() {
  std::lock_guard polling(pollMutex_);
  const int64_t now = nowMs();
  Look look = lookAtClipboard(now);
  if (!look.enabled) return;
  // Asked before the mutex is taken: the peer link answers under a lock of
  // its own, and no lock of ours is held across a call into it.
  std::vector<std::string> online;
  if (callbacks_.onlinePeers) online = callbacks_.onlinePeers();
  Due due;
  ClipboardItemId keptId{};
  uint64_t keptSequence = 0;
  std::string keptOwner;
  {
    std::lock_guard lock(mutex_);
    if (!settings_.enabled) return;
    checkOwnClock(now, online, due);
    // The clipboard first: a copy made here before an item arrived is
    // judged with that item, and wins when it is the newer.
    if (look.read) takeLocalRead(look, now, due);
    judgeArrivals(now, due);
    judgeOffers(now, due);
    gatherSends(online, due);
    settleHeardOffers();
    if (due.keep && current_) {
      keptId = currentId_;
      keptSequence = itemSequence_;
      keptOwner = itemOwner_;
    } else {
      due.keep = false;
    }
    // Once all that is due is known: toward a peer whose clock is ahead.
    raisePlaces(now, due);
    answerRefused(now, due);
    for (auto& [peerId, out] : due.sends) out.link = linkNow(peerId);
  }
  if (due.remakeLinks && callbacks_.remakeLinks) callbacks_.remakeLinks();
  if (due.keep && callbacks_.keep) callbacks_.keep(keptId, keptSequence, keptOwner);
  if (due.write) writeReceived(due.write, look.counter);
  for (const auto& [peerId, out] : due.sends) sendItem(peerId, out);
}

ClipboardSync::Look ClipboardSync::lookAtClipboard(int64_t now) {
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
    const int64_t previousLook = lastLookMs_;
    lastLookMs_ = now;
    if (look.counter != lastSeenSequence_ && look.counter != notedSequence_) {
      // Seen to change, perhaps while sync is off: if the clipboard cannot
      // tell when the copy was made, this is when it counts from.
      notedSequence_ = look.counter;
      changeSeenMs_ = now;
      changeAfterMs_ = previousLook;
    }
    look.enabled = settings_.enabled;
    if (!look.enabled) return look;
    look.read = look.counter != lastSeenSequence_ || !current_ || !startRead_ || rereadClipboard_;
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

bool ClipboardSync::farAhead(uint64_t sequence, int64_t now) {
  return sequence > static_cast<uint64_t>(std::max<int64_t>(now, 0)) + kFarAheadMs;
}

bool ClipboardSync::farBehind(uint64_t sequence, int64_t now) {
  return now > 0 && sequence < static_cast<uint64_t>(now) && static_cast<uint64_t>(now) - sequence > kFarAheadMs;
}

ClipboardSync::Place ClipboardSync::placeOfCopy(int64_t copiedAt, int64_t seenAt, int64_t after, int64_t now) const {
  // When it was made where the clipboard can tell, else when it was first
  // seen; never before the look that did not see it yet, nor after now.
  int64_t moment = copiedAt > 0 ? copiedAt : seenAt;
  moment = std::min(std::max(moment, after), now);
  // And above every sequence seen: a copy made after taking an item wins
  // over it, whatever the clocks say, and so does one made after an offer
  // was heard: the copy it stands for was made before the offer was sent.
  // Every place taken from a peer, an offer or the kept file was at most a
  // day ahead of a clock that reads below 2^63, so this never reaches the
  // top of the range.
  uint64_t above = std::max({itemSequence_, countFloor_, heardFloor_});
  for (const auto& [heardAt, sequence] : heard_) {
    if (heardAt < moment) above = std::max(above, sequence);
  }
  return Place{std::max(above + 1, moment > 0 ? static_cast<uint64_t>(moment) : uint64_t{0}), above};
}

void ClipboardSync::holdOwnCopy(const Place& place, bool newItem) {
  // What was held is below the copy, whatever a clock set later says of the
  // two places: the copy was made after it.
  if (newItem && current_) noteHeldBefore(currentId_, itemSequence_);
  itemSequence_ = place.at;
  itemOwner_ = selfId_;
  ownPlace_ = OwnPlace{place.above};
}

void ClipboardSync::noteHeldBefore(const ClipboardItemId& id, uint64_t sequence) {
  const std::pair<ClipboardItemId, uint64_t> entry{id, sequence};
  if (std::find(heldBefore_.begin(), heldBefore_.end(), entry) != heldBefore_.end()) return;
  heldBefore_.push_back(entry);
  if (heldBefore_.size() > kHeldBeforeKept) heldBefore_.erase(heldBefore_.begin());
}

bool ClipboardSync::liftAbove(const ClipboardItemId& id, uint64_t sequence, int64_t now, Due& due) {
  // A peer holds an item our copy was made after, at a place it was known
  // by then, not below the copy's: a clock set since put our place too low
  // (or the peer's, raised toward ours, was never its own). The copy goes
  // just above it, as it went above it when it was made, so that no clock
  // makes a copy lose to the item it was copied after. The same content at
  // another place is a copy made anew, judged as any.
  if (sequence < itemSequence_ || std::find(heldBefore_.begin(), heldBefore_.end(), std::pair{id, sequence}) ==
                                      heldBefore_.end()) {
    return false;
  }
  if (sequence == UINT64_MAX || farAhead(sequence + 1, now)) return false;
  itemSequence_ = sequence + 1;
  due.keep = true;
  return true;
}

void ClipboardSync::settleHeardOffers() {
  // A copy not read yet was made after the look before the one that first
  // saw it, and one not seen yet after this look: an offer heard before
  // that is below each of them, whenever it is read.
  if (!startRead_) return;
  const int64_t since = notedSequence_ != lastSeenSequence_ ? changeAfterMs_ : lastLookMs_;
  std::sort(heard_.begin(), heard_.end());
  std::size_t settled = 0;
  while (settled < heard_.size() && (heard_[settled].first < since || heard_.size() - settled > kOffersKeptApart)) {
    heardFloor_ = std::max(heardFloor_, heard_[settled].second);
    ++settled;
  }
  heard_.erase(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(settled));
}

void ClipboardSync::takeLocalRead(Look& look, int64_t now, Due& due) {
  const bool first = !startRead_;
  const bool moved = look.counter != lastSeenSequence_;
  startRead_ = true;
  rereadClipboard_ = false;
  lastSeenSequence_ = look.counter;
  std::optional<ClipboardKept> kept;
  if (first && callbacks_.recall) {
    kept = callbacks_.recall(look.item ? std::optional<ClipboardItemId>(look.id) : std::nullopt);
    if (kept && !farAhead(kept->sequence, now)) {
      countFloor_ = std::max(countFloor_, kept->sequence);
    } else if (kept) {
      // Taken from a faulty peer by an earlier version, or a clock that has
      // since stepped back a long way: kept, it would keep every copy behind
      // it. The item found counts as if nothing had been kept.
      log(LogLevel::Warn, "clipboard",
          "clipboard state ignored: its place in the order (" + std::to_string(kept->sequence) +
              ") is more than a day ahead of this computer's clock");
      kept.reset();
    }
  }
  const bool noted = notedSequence_ == look.counter;
  if (!look.item) {
    // A copy here that reads as no item (content marked private, an image
    // while images are off or over the limit, the clipboard emptied) is
    // still this computer's newest: nothing of it is sent, and no older item
    // replaces it. Found at start it is of unknown age, and nothing is held.
    if (moved && !(first && look.counter == startSequence_)) {
      holdOwnCopy(placeOfCopy(look.copiedAtMs, noted ? changeSeenMs_ : now, noted ? changeAfterMs_ : 0, now), true);
      current_.reset();
    }
    return;
  }
  if (current_ && look.id == currentId_) {
    // The same content again. Copied again by hand (the counter moved, and
    // not by a write of ours, whose counter is taken after it), it is still
    // the user's newest copy and takes a new place, above an item a peer
    // copied just before; the peers that hold it take the new count.
    // Read again for another reason (settings changed), it is no copy.
    if (!moved) return;
    holdOwnCopy(placeOfCopy(look.copiedAtMs, noted ? changeSeenMs_ : now, noted ? changeAfterMs_ : 0, now), false);
    due.keep = true;
    due.newLocal = currentId_;
    return;
  }

  bool fresh = true;  // a copy no peer has: sent to the online peers
  if (kept && kept->sameItem) {
    // What this computer held when its program last ran.
    itemSequence_ = kept->sequence;
    itemOwner_ = kept->owner;
    ownPlace_.reset();
    fresh = false;
  } else if (first && look.counter == startSequence_) {
    // On the clipboard when the program started, and not what it held
    // before: copied while it was not running, after all it held then.
    // Without a kept item or the clipboard's time its age is unknown, and
    // any copy is newer.
    if (!kept && look.copiedAtMs <= 0) {
      itemSequence_ = 0;
      itemOwner_ = selfId_;
      ownPlace_.reset();
      fresh = false;
    } else {
      holdOwnCopy(placeOfCopy(look.copiedAtMs, startMs_, 0, now), true);
    }
  } else {
    // Copied while this program ran (while sync was off, perhaps).
    holdOwnCopy(placeOfCopy(look.copiedAtMs, noted ? changeSeenMs_ : now, noted ? changeAfterMs_ : 0, now), true);
  }
  current_ = std::make_shared<const ClipboardItem>(std::move(*look.item));
  currentId_ = look.id;
  due.keep = true;
  if (fresh) due.newLocal = currentId_;
}

void ClipboardSync::judgeArrivals(int64_t now, Due& due) {
  for (auto& [peerId, peer] : peers_) {
    if (!peer.arrived) continue;
    Arrived arrived = std::move(*peer.arrived);
    peer.arrived.reset();
    if (liftAbove(arrived.id, arrived.sequence, now, due) && settings_.push && answerOnce(peerId, arrived.id)) {
      // It is told of the copy made after its item.
      due.sends.emplace_back(peerId, heldLocked(current_ ? Outgoing::Kind::Item : Outgoing::Kind::Nothing));
    }
    // The newest item wins: a higher sequence, or at the same sequence the
    // greater peer id, so that two computers copying at once settle on the
    // same item. An owner may resend at its own sequence.
    if (arrived.sequence < itemSequence_ || (arrived.sequence == itemSequence_ && peerId < itemOwner_)) {
      ++stats_.stale;
      continue;
    }
    const bool alreadyHeld = current_ && arrived.id == currentId_;
    itemSequence_ = arrived.sequence;
    itemOwner_ = peerId;
    ownPlace_.reset();
    if (!alreadyHeld) heldBefore_.clear();
    ++stats_.received;
    noteEvent(stats_, "received " + std::to_string(arrived.item->data.size()) + " bytes from ", peerId);
    due.keep = true;
    // The same content again (a peer answering the item we hold with its
    // higher count) only takes the count: writing it would show up as a new
    // copy in other programs.
    if (alreadyHeld) continue;
    current_ = std::move(arrived.item);
    currentId_ = arrived.id;
    due.write = current_;
  }
  // A local copy that an item newer still replaced is not sent.
  if (due.newLocal && *due.newLocal != currentId_) due.newLocal.reset();
  if (due.write && due.write != current_) due.write.reset();
}

bool ClipboardSync::answerOnce(const std::string& peerId, const ClipboardItemId& offered) {
  // One answer per offer and item until the link drops, so repeating an
  // offer that our item cannot settle (too large for the peer, say) costs
  // nothing.
  const std::pair<ClipboardItemId, ClipboardItemId> key{offered, current_ ? currentId_ : emptyTextId()};
  std::optional<std::pair<ClipboardItemId, ClipboardItemId>>& answered = peers_[peerId].onLink.answered;
  if (answered == key) return false;
  answered = key;
  return true;
}

void ClipboardSync::judgeOffers(int64_t now, Due& due) {
  // A peer offers what it holds. One that holds an older item than ours, or
  // nothing, gets ours, which also tells it our count, so that its next
  // copy is newer than our item. One that holds a newer item but offered
  // it without its data is told what we hold, so that it answers with it.
  // Each answer goes once per offer and item on a link, and only toward the
  // newer item, so two peers cannot keep answering each other.
  for (auto& [peerId, peer] : peers_) {
    if (!peer.onLink.offer) continue;
    const Offered offered = *peer.onLink.offer;
    peer.onLink.offer.reset();
    if (!settings_.push) continue;
    if (!offered.nothing) liftAbove(offered.id, offered.sequence, now, due);
    if (current_ && !offered.nothing && offered.id == currentId_) {
      if (offered.sequence > itemSequence_) {
        // The same item at a higher count: the count is taken.
        itemSequence_ = offered.sequence;
        itemOwner_ = peerId;
        ownPlace_.reset();
        due.keep = true;
      } else if (offered.sequence < itemSequence_ && answerOnce(peerId, offered.id)) {
        due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Holds));
      }
      continue;
    }
    if (!current_ && (offered.nothing || offered.sequence < itemSequence_)) continue;
    // At the same count the greater id wins, as an item is judged there;
    // an offer with data settles that by its own item.
    const bool oursIsNewer = current_ && (offered.nothing || offered.sequence < itemSequence_ ||
                                          (!offered.withData && offered.sequence == itemSequence_ && selfId_ > peerId));
    if (oursIsNewer) {
      if (answerOnce(peerId, offered.id)) due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Item));
    } else if (!offered.withData && !toldLocked(peerId) && answerOnce(peerId, offered.id)) {
      due.sends.emplace_back(peerId, heldLocked(current_ ? Outgoing::Kind::Holds : Outgoing::Kind::Nothing));
    }
  }
}

void ClipboardSync::gatherSends(const std::vector<std::string>& online, Due& due) {
  auto sendsItemTo = [&due](const std::string& peerId) {
    return std::any_of(due.sends.begin(), due.sends.end(), [&](const auto& send) {
      return send.first == peerId && send.second.kind == Outgoing::Kind::Item;
    });
  };
  const Outgoing::Kind held = current_ ? Outgoing::Kind::Item : Outgoing::Kind::Nothing;
  if (settings_.push) {
    if (due.newLocal && itemOwner_ == selfId_) {
      for (const std::string& peerId : online) {
        if (!sendsItemTo(peerId)) due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Item));
      }
    } else if (resyncing_) {
      // Since sync came on: the peers not offered anything since get what we
      // hold, whoever made it.
      for (const std::string& peerId : online) {
        if (!peers_[peerId].resynced && !sendsItemTo(peerId)) due.sends.emplace_back(peerId, heldLocked(held));
      }
    }
    // A new link: the peer is told what we hold; whichever side holds the
    // newer item answers with it.
    for (const auto& entry : peers_) {
      if (!entry.second.onLink.announceDue) continue;
      const std::string& peerId = entry.first;
      const bool sending = std::any_of(due.sends.begin(), due.sends.end(),
                                       [&](const auto& send) { return send.first == peerId; });
      if (!sending) {
        due.sends.emplace_back(peerId, heldLocked(current_ ? Outgoing::Kind::Holds : Outgoing::Kind::Nothing));
      }
    }
  }
  for (auto& [peerId, peer] : peers_) {
    if (peer.onLink.pushDue && current_ && !sendsItemTo(peerId)) {
      due.sends.emplace_back(peerId, heldLocked(Outgoing::Kind::Item));
    }
    peer.onLink.announceDue = false;
    peer.onLink.pushDue = false;
  }
  for (const auto& [peerId, out] : due.sends) {
    if (out.kind != Outgoing::Kind::Item) peers_[peerId].onLink.told = out.id;
  }
  // Offered once since sync came on, whatever becomes of it: an item too
  // large to send is not tried again at every poll.
  if (resyncing_) {
    for (const auto& send : due.sends) peers_[send.first].resynced = true;
  }
}

bool ClipboardSync::toldLocked(const std::string& peerId) const {
  // Said already on this link: the peer answers that if its item is newer.
  const auto found = peers_.find(peerId);
  return found != peers_.end() && found->second.onLink.told == (current_ ? currentId_ : emptyTextId());
}

ClipboardSync::Outgoing ClipboardSync::heldLocked(Outgoing::Kind kind) const {
  if (!current_ || kind == Outgoing::Kind::Nothing) {
    // At the count of a copy that is not shared (private content, say), so
    // that only a newer item answers it; else at 0: nothing held.
    return Outgoing{Outgoing::Kind::Nothing, nullptr, current_ ? 0 : itemSequence_, emptyTextId()};
  }
  return Outgoing{kind, current_, itemSequence_, currentId_};
}

void ClipboardSync::writeReceived(const SharedItem& item, uint64_t counter) {
  if (clipboard_ == nullptr) return;
  // Copied here since this poll looked: the copy stays, and the next poll
  // reads it; it is newer than this item. The clipboard compares the counter
  // with the write as one step: a copy made between a separate look and the
  // write would be overwritten. A refused write leaves the counter where the
  // next poll looks from.
  if (!clipboard_->writeIfUnchanged(*item, counter)) return;
  // The counter our own write left, so the next poll does not see it as a
  // local copy and send the item straight back, while a copy the user made
  // right after it still moves the counter past it.
  uint64_t after = clipboard_->writtenSequence();
  if (after == 0) after = clipboard_->sequenceNumber();
  std::lock_guard lock(mutex_);
  lastSeenSequence_ = after;
  notedSequence_ = after;
}

void ClipboardSync::onPeerConnected(const std::string& peerId) {
  {
    std::lock_guard lock(mutex_);
    // Also heard when a new connection replaced the session's without it
    // ending: what was answered or told on the old one may never have
    // arrived, so it is said again on this one.
    LinkState& link = peers_[peerId].onLink;
    link.answered.reset();
    link.told.reset();
    link.relinking = false;
    if (!settings_.enabled || !settings_.push) return;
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

uint64_t ClipboardSync::linkNow(const std::string& peerId) const {
  const auto found = peers_.find(peerId);
  return found == peers_.end() ? 0 : found->second.link;
}

void ClipboardSync::sendItem(const std::string& peerId, const Outgoing& out) {
  {
    std::lock_guard lock(mutex_);
    // Decided on a link that has dropped since: a new one starts with what
    // each side holds, and this (raised by what was learned on the old
    // link, say) would tell the peer something untrue.
    if (linkNow(peerId) != out.link) return;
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
    // One waiting per peer: its newer item replaces an older one.
    std::optional<Arrived>& arrived = peers_[peerId].arrived;
    if (arrived && arrived->sequence > done->sequence) return;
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
  const int64_t now = nowMs();
  LinkState& link = peers_[peerId].onLink;
  // Heard after this clock stepped, before the poll that sees the step: the
  // place is kept as those from before are, and that poll lowers or drops it.
  if (farAhead(sequence, now) && steppedSincePoll(now, std::chrono::steady_clock::now()) == 0) {
    // Neither taken nor answered: the peer's next copy within the bounds
    // is. Its chunks, if any follow, have no transfer to go to.
    link.incoming.reset();
    link.offer.reset();
    // Sent before the peer heard that this clock was set, and said again
    // on the link being made: it tells nothing of the two clocks now.
    if (link.relinking) return;
    ++stats_.rejected;
    noteEvent(stats_, "ignored an item dated more than a day ahead from ", peerId);
    // The refusal itself is told, to the user and to the peer.
    refusedAhead(peerId, Offered{offeredId, sequence, false, size > 0}, now);
    return;
  }
  // A copy made here from now on is later than the one offered, whatever
  // the two clocks say, also when its item never arrives whole.
  if (clipboard_ != nullptr && sequence > 0) heard_.emplace_back(now, sequence);
  // What the peer holds, to be answered (or not) by the next poll.
  const bool nothing = sequence == 0 && size == 0 && offeredId == emptyTextId();
  // It still holds, in its own terms, an item our copy was made after (its
  // answer to our copy, refused for its place, say): a place that item is
  // known by. A copy made anew would come with its data.
  if (size == 0 && !nothing && offeredId != emptyTextId() &&
      std::any_of(heldBefore_.begin(), heldBefore_.end(), [&](const auto& held) { return held.first == offeredId; })) {
    noteHeldBefore(offeredId, sequence);
  }
  // Empty text is offered at size 0 too; its one chunk follows.
  const bool withData = size > 0 || offeredId == emptyTextId();
  const Offered offered{offeredId, sequence, nothing, withData};
  // Its refusal of our item is answered by nothing more: it took none.
  if (!seesClockBehind(peerId, offered, size, now)) link.offer = offered;

  const bool typeAllowed = mime == kClipboardTextMime || (settings_.images && mime == kClipboardImageMime);
  if (size > settings_.maxBytes || !typeAllowed) {
    ++stats_.rejected;
    noteEvent(stats_, kIgnoredIncoming);
    link.incoming.reset();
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
  // The peer may come back as a program started anew, holding anything, and
  // its clock set right: a new link brings its offer again, and its clock is
  // learned again. An item that arrived whole is still judged.
  peers_[peerId].endLink();
}

void ClipboardSync::setSettings(ClipboardSettings settings) {
  std::lock_guard lock(mutex_);
  // The last read was bounded by these two; read again once they change, so
  // that an image refused under the old limit (or with images off) is taken
  // up without waiting for the next copy.
  if (settings.images != settings_.images || settings.maxBytes != settings_.maxBytes) rereadClipboard_ = true;
  // While sync was off nothing went out or came in, so no peer is known to
  // hold our current item, nor we theirs: each is offered ours again (the
  // next poll, or its connect), and one that holds a newer item answers
  // with it.
  if (settings.enabled && !settings_.enabled) {
    resyncing_ = true;
    for (auto& [peerId, peer] : peers_) peer.resynced = false;
  }
  if (!settings.enabled) {
    // Nothing said or learned on the links while sync was on counts once it
    // comes back; a link being made again still is.
    for (auto& [peerId, peer] : peers_) {
      const bool relinking = peer.onLink.relinking;
      peer.onLink = LinkState{};
      peer.onLink.relinking = relinking;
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
  ClipboardStats stats = stats_;
  for (const auto& [peerId, peer] : peers_) {
    if (peer.onLink.apart) stats.clocksApart.emplace(peerId, *peer.onLink.apart);
  }
  return stats;
}

}  // namespace zorvane::core
