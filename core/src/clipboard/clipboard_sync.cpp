#include "zorvane/core/clipboard_sync.h"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

constexpr const char* kNotSentTooLarge = "not sent: clipboard item larger than the limit";
constexpr const char* kIgnoredIncoming = "ignored incoming item (too large or type not allowed)";

// Peer ids are shown by their first 8 characters, as everywhere else.
std::string shortId(const std::string& peerId) { return peerId.substr(0, 8); }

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
  if (clipboard_ != nullptr) lastSeenSequence_ = clipboard_->sequenceNumber();
  startSequence_ = lastSeenSequence_;
}

uint64_t ClipboardSync::nextLocalSequence() const {
  // Saturates: a wrap to 0 would make every later copy lose to the last one.
  const uint64_t next = itemSequence_ == std::numeric_limits<uint64_t>::max() ? itemSequence_ : itemSequence_ + 1;
  // What was on the clipboard when this program started may be older than
  // anything a peer holds (an item applied from a peer before a restart, or
  // copied while the program was not running), so it takes the low count
  // and a peer's item wins over it.
  if (!clipboardMoved_) return next;
  // A copy made now. The count starts again at 0 in each run, so without
  // the clock a copy made after a restart would be older than what a peer
  // kept from the run before and be dropped there. The clock alone would
  // order copies by skewed or stepped-back clocks; the count keeps every
  // copy newer than all this computer has seen, so a copy made after
  // taking a peer's item always wins over that item.
  const int64_t now = callbacks_.wallClockMs ? callbacks_.wallClockMs() : unixTimeMs();
  return std::max(next, now > 0 ? static_cast<uint64_t>(now) : uint64_t{0});
}

void ClipboardSync::refreshFromClipboard() {
  if (clipboard_ == nullptr) return;
  const uint64_t sequence = clipboard_->sequenceNumber();
  if (sequence == lastSeenSequence_ && current_ && !rereadClipboard_) return;
  lastSeenSequence_ = sequence;
  if (sequence != startSequence_) clipboardMoved_ = true;
  rereadClipboard_ = false;
  // This runs on the network thread. An image is bounded by the sync limit
  // here, before the backend copies or converts a pixel: one larger than the
  // limit could never be sent, and converting a huge one would hold up the
  // heartbeats of every link. Such an image reads as no item, like an image
  // while images are off.
  std::optional<ClipboardItem> item = clipboard_->read(settings_.images, settings_.maxBytes);
  if (!item) return;
  const ClipboardItemId id = clipboardItemId(item->mime, item->data);
  if ((current_ && id == currentId_) || id == lastAppliedId_) return;
  current_ = std::move(*item);
  currentId_ = id;
  itemSequence_ = nextLocalSequence();
  itemOwner_ = selfId_;
}

void ClipboardSync::poll() {
  std::optional<Outgoing> newItem;
  {
    std::lock_guard lock(mutex_);
    if (!settings_.enabled) return;
    const std::optional<ClipboardItemId> before =
        current_ ? std::optional<ClipboardItemId>(currentId_) : std::nullopt;
    refreshFromClipboard();
    const bool changed = current_ && (!before || *before != currentId_);
    if (!settings_.push) return;
    if (changed && itemOwner_ == selfId_) {
      newItem = Outgoing{*current_, itemSequence_, currentId_};
    } else if (!resyncing_) {
      return;
    }
  }
  // Asked after the mutex is released: the peer link answers under a lock
  // of its own, and no lock of ours is held across a call into it.
  std::vector<std::string> peers;
  if (callbacks_.onlinePeers) peers = callbacks_.onlinePeers();
  if (newItem) {
    for (const std::string& peer : peers) sendItem(peer, *newItem);
    return;
  }
  // Since sync came on: the peers not offered anything since get what we
  // hold, whoever made it.
  Outgoing out;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(peers, [this](const std::string& peer) { return resyncDone_.contains(peer); });
    if (peers.empty()) return;
    out = heldLocked();
  }
  for (const std::string& peer : peers) sendItem(peer, out);
}

ClipboardSync::Outgoing ClipboardSync::heldLocked() const {
  if (current_) return Outgoing{*current_, itemSequence_, currentId_};
  return Outgoing{std::nullopt, 0, clipboardItemId(kClipboardTextMime, {})};
}

void ClipboardSync::onPeerConnected(const std::string& peerId) {
  Outgoing out;
  {
    std::lock_guard lock(mutex_);
    if (!settings_.enabled || !settings_.push) return;
    refreshFromClipboard();
    // Since sync came on here the peer may hold anything: what we sent it
    // while its sync was off, or while ours was, never arrived. And while
    // this run has no item at all (the program just started on an empty
    // clipboard), the peer is told so, and one that holds an item answers
    // with it.
    const bool resyncDue = resyncing_ && !resyncDone_.contains(peerId);
    if (current_ && !resyncDue) {
      if (itemOwner_ != selfId_) return;
      if (auto sent = sentIds_.find(peerId); sent != sentIds_.end() && sent->second == currentId_) return;
    }
    out = heldLocked();
  }
  sendItem(peerId, out);
}

void ClipboardSync::pushTo(const std::string& peerId) {
  Outgoing out;
  {
    std::lock_guard lock(mutex_);
    if (!settings_.enabled) return;
    refreshFromClipboard();
    if (!current_) return;
    out = Outgoing{*current_, itemSequence_, currentId_};
  }
  sendItem(peerId, out);
}

void ClipboardSync::sendItem(const std::string& peerId, const Outgoing& out) {
  // pushTo (on the router's thread) and poll (on the network thread) may
  // send at the same moment. Interleaved, the second offer would replace the
  // first transfer at the peer and the first item's chunks would be thrown
  // away there, so the peer could end with the older of the two items. Whole
  // items in turn let the peer judge each one by its sequence.
  std::lock_guard sendLock(sendMutex_);
  {
    // Offered once since sync came on, whatever becomes of it: an item too
    // large to send is not tried again at every poll.
    std::lock_guard lock(mutex_);
    if (resyncing_) resyncDone_.insert(peerId);
  }
  if (!out.item) {
    // Holding nothing: an offer at sequence 0 and no data. A peer that holds
    // an item answers with it; to one that does not (or an older program)
    // it is a transfer that never completes and that the next offer replaces.
    if (callbacks_.send) {
      Message offer(MsgType::ClipOffer);
      offer.setBytes(kClipTagId, out.id)
          .setU64(kClipTagSequence, 0)
          .setU64(kClipTagSize, 0)
          .setString(kClipTagMime, kClipboardTextMime);
      callbacks_.send(peerId, std::move(offer));
    }
    return;
  }
  const std::vector<uint8_t>& data = out.item->data;
  {
    std::lock_guard lock(mutex_);
    if (data.size() > settings_.maxBytes) {
      ++stats_.rejected;
      stats_.lastEvent = kNotSentTooLarge;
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
  sentIds_[peerId] = out.id;
  ++stats_.sent;
  stats_.lastEvent = "sent " + std::to_string(data.size()) + " bytes to " + shortId(peerId);
}

void ClipboardSync::onMessage(const std::string& peerId, const Message& message) {
  std::optional<ClipboardItem> apply;
  std::optional<Outgoing> answer;
  {
    std::lock_guard lock(mutex_);
    if (!settings_.enabled) return;
    if (message.type == MsgType::ClipOffer) {
      answer = onOffer(peerId, message);
    } else if (message.type == MsgType::ClipChunk) {
      apply = onChunk(peerId, message);
    }
  }
  if (answer) sendItem(peerId, *answer);
  if (!apply || clipboard_ == nullptr) return;
  (void)clipboard_->write(*apply);
  // Taken after the write, so the next poll does not see our own write as a
  // local copy and send the item straight back.
  const uint64_t sequence = clipboard_->sequenceNumber();
  std::lock_guard lock(mutex_);
  lastSeenSequence_ = sequence;
}

std::optional<ClipboardSync::Outgoing> ClipboardSync::onOffer(const std::string& peerId, const Message& message) {
  const std::vector<uint8_t>* idField = message.getBytes(kClipTagId);
  if (idField == nullptr || idField->size() != kDigestBytes) return std::nullopt;
  // The size travels in 64 bits: it is compared with the limit as it came,
  // and narrowed only once it is known to fit.
  const uint64_t size = message.getU64(kClipTagSize).value_or(0);
  const std::string mime = message.getString(kClipTagMime).value_or("");
  const uint64_t sequence = message.getU64(kClipTagSequence).value_or(0);
  ClipboardItemId offeredId{};
  std::copy(idField->begin(), idField->end(), offeredId.begin());

  // A peer offers what it holds, so one that offers an older item than ours
  // does not have ours: its sync was off when ours went out, or it
  // restarted. It gets ours back, which also tells it our count, so that
  // its next copy is newer than our item. Only for a strictly lower count:
  // an answer then always carries a higher count than the offer it answers,
  // so two peers cannot keep answering each other. One answer per offer
  // and item until the link drops, so repeating an offer that our item
  // cannot settle (too large for the peer, say) costs nothing.
  std::optional<Outgoing> answer;
  if (current_ && settings_.push && sequence < itemSequence_) {
    const std::pair<ClipboardItemId, ClipboardItemId> key{offeredId, currentId_};
    auto [slot, fresh] = answered_.try_emplace(peerId, key);
    if (fresh || slot->second != key) {
      slot->second = key;
      answer = Outgoing{*current_, itemSequence_, currentId_};
    }
  }

  const bool typeAllowed = mime == kClipboardTextMime || (settings_.images && mime == kClipboardImageMime);
  if (size > settings_.maxBytes || !typeAllowed) {
    ++stats_.rejected;
    stats_.lastEvent = kIgnoredIncoming;
    incoming_.erase(peerId);
    return answer;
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
    incoming_.erase(peerId);
    return answer;
  }
  incoming_.insert_or_assign(peerId, std::move(transfer));
  return answer;
}

std::optional<ClipboardItem> ClipboardSync::onChunk(const std::string& peerId, const Message& message) {
  const auto found = incoming_.find(peerId);
  if (found == incoming_.end()) return std::nullopt;
  Transfer& transfer = found->second;
  const std::vector<uint8_t>* idField = message.getBytes(kClipTagId);
  const std::vector<uint8_t>* bytes = message.getBytes(kClipTagData);
  if (idField == nullptr || bytes == nullptr) return std::nullopt;
  if (!std::equal(idField->begin(), idField->end(), transfer.id.begin(), transfer.id.end())) return std::nullopt;

  // Out of order, overlapping or past the announced size: the transfer is
  // broken and a later offer starts over.
  const std::optional<uint64_t> offset = message.getU64(kClipTagOffset);
  if (!offset || *offset != transfer.data.size() ||
      bytes->size() > static_cast<uint64_t>(transfer.size) - transfer.data.size()) {
    incoming_.erase(found);
    return std::nullopt;
  }
  transfer.data.insert(transfer.data.end(), bytes->begin(), bytes->end());
  if (transfer.data.size() < transfer.size) return std::nullopt;

  Transfer done = std::move(transfer);
  incoming_.erase(found);
  const ClipboardItemId id = clipboardItemId(done.mime, done.data);
  if (id != done.id) {
    ++stats_.digestMismatches;
    return std::nullopt;
  }
  // The newest item wins: a higher sequence, or at the same sequence the
  // greater peer id, so that two computers copying at once settle on the
  // same item. An owner may resend at its own sequence.
  if (done.sequence < itemSequence_ || (done.sequence == itemSequence_ && peerId < itemOwner_)) {
    ++stats_.stale;
    return std::nullopt;
  }
  const bool alreadyHeld = current_ && id == currentId_;
  itemSequence_ = done.sequence;
  itemOwner_ = peerId;
  current_ = ClipboardItem{std::move(done.mime), std::move(done.data)};
  currentId_ = id;
  lastAppliedId_ = id;
  ++stats_.received;
  stats_.lastEvent = "received " + std::to_string(current_->data.size()) + " bytes from " + shortId(peerId);
  // The same content again (a peer answering the item we hold with its
  // higher count) only takes the count: writing it would show up as a new
  // copy in other programs, and would replace anything copied here since
  // the last poll, which that poll will send.
  if (alreadyHeld) return std::nullopt;
  return current_;
}

void ClipboardSync::forgetPeer(const std::string& peerId) {
  std::lock_guard lock(mutex_);
  incoming_.erase(peerId);
  // The peer may come back as a program started anew, holding anything.
  answered_.erase(peerId);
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
    resyncDone_.clear();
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
