/*
 * Runs several ClipboardSync objects in one process over simulated clipboards, joined by a queue
 * that stands in for the peer link. add builds each node's simulated clipboard and wraps it so
 * afterWrite runs after each successful write. It then builds the node's sync through makeSync,
 * whose callbacks route sends into send, read online peers from the shared map, and store or
 * recall what the node kept. send logs and queues each message, and nothing reaches a peer until
 * deliver or settle pops the queue and calls the receiver's onMessage. The queue, online lists and
 * log share one mutex, released before any sync event handler or send hook is called.
 */
#include "tests/support/clipboard/sync_net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/src/clipboard/clipboard_text.h"
#include "tests/support/clipboard/images.h"

namespace zorvane::testing {

// Builds the id from the text MIME type and the string's bytes, viewed as unsigned bytes without
// copying, so injected offers can carry the id a real node would put on the same text.
core::ClipboardItemId textItemId(const std::string& text) {
  return core::clipboardItemId(core::kClipboardTextMime,
                               std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string describe(const core::Message& message) {
  using core::MsgType;
  // Offers show sequence, size and MIME type; the id appears only when its length is not
  // kDigestBytes, and then as its length (0 when absent), so a malformed offer stands out. Missing
  // numbers print as 0.
  if (message.type == MsgType::ClipOffer) {
    const std::vector<uint8_t>* id = message.getBytes(core::kClipTagId);
    std::string text = "ClipOffer";
    if (id == nullptr || id->size() != core::kDigestBytes) text += " (id of " + std::to_string(id ? id->size() : 0) + ")";
    text += " seq " + std::to_string(message.getU64(core::kClipTagSequence).value_or(0));
    text += " size " + std::to_string(message.getU64(core::kClipTagSize).value_or(0));
    text += " " + message.getString(core::kClipTagMime).value_or("");
    return text;
  }
  if (message.type == MsgType::ClipChunk) {
    const std::vector<uint8_t>* data = message.getBytes(core::kClipTagData);
    // A chunk without an offset prints UINT64_MAX as its offset, which sets it apart from a chunk
    // at offset 0; missing data counts as 0 bytes.
    return "ClipChunk " + std::to_string(message.getU64(core::kClipTagOffset).value_or(UINT64_MAX)) + "+" +
           std::to_string(data ? data->size() : 0);
  }
  // Every other type is named by messageTypeName alone, without its fields.
  return core::messageTypeName(message.type);
}

namespace {

// "A" for "aaaaaaaa...": the ids of the tests begin with a letter each.
std::string logName(const std::string& peerId) {
  // Only the first character is kept: lower-case ASCII letters are raised to capitals and anything
  // else is left as it is.
  if (peerId.empty()) return "?";
  const char c = peerId[0];
  return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
}

}  // namespace

// Returns the steady time the test set, if any value of 0 or more was set; otherwise it returns
// the highest wall clock reading seen so far. The compare-exchange loop raises followed_ only
// while the wall clock is ahead, so concurrent callers never move it back. For example, wall 500
// and then wall 300 both read 500.
int64_t SyncNode::steadyNow() {
  const int64_t set = steadyMs.load();
  if (set >= 0) return set;
  const int64_t wall = clockMs.load();
  int64_t followed = followed_.load();
  while (wall > followed && !followed_.compare_exchange_weak(followed, wall)) {
  }
  return std::max(followed, wall);
}

// Replaces the simulated clipboard's content with the text converted to UTF-16; markedPrivate sets
// the exclusion marker on that same content.
void SyncNode::copyText(const std::string& text, bool markedPrivate) {
  platform::sim::SimClipboardContent content;
  content.text = platform::utf8ToUtf16(text);
  content.excludeMarker = markedPrivate;
  sim->place(std::move(content));
}

// Every one of the width*height pixels has the same opaque grey value; the count is widened to 64
// bits before multiplying, so large sizes do not overflow 32 bits.
void SyncNode::copyImage(uint32_t width, uint32_t height, uint8_t shade) {
  platform::sim::SimClipboardContent content;
  content.image = platform::ClipImage{bgra32(width, height), repeatPixel({shade, shade, shade, 255},
                                                                         uint64_t{width} * height)};
  sim->place(std::move(content));
}

std::optional<core::ClipboardItem> SyncNode::clipboardItem() const { return clipboard->read(true, UINT64_MAX); }

std::string SyncNode::clipboardText() const {
  const std::optional<core::ClipboardItem> item = clipboardItem();
  if (!item || item->mime != core::kClipboardTextMime) return "<none>";
  return std::string(item->data.begin(), item->data.end());
}

std::optional<SyncNode::Kept> SyncNode::kept() const {
  // keptMutex_ guards kept_ so the keep callback and the test's reads do not race; the caller gets
  // a copy.
  std::lock_guard lock(keptMutex_);
  return kept_;
}

void SyncNode::setKept(std::optional<Kept> kept) {
  std::lock_guard lock(keptMutex_);
  kept_ = std::move(kept);
}

// Every callback captures this net or the node by pointer, so both must outlive the sync. The id
// is copied, so send and onlinePeers keep it even if node.id later changes.
std::unique_ptr<core::ClipboardSync> SyncNet::makeSync(SyncNode& node, core::ClipboardSettings settings) {
  const std::string id = node.id;
  core::ClipboardSyncCallbacks callbacks;
  // Sending only queues: the message goes to send with this node as the sender.
  callbacks.send = [this, id](const std::string& to, core::Message message) { send(id, to, std::move(message)); };
  // Returns a copy of the node's online list taken under the lock; operator[] creates an empty
  // list for a node that was never connected.
  callbacks.onlinePeers = [this, id] {
    std::lock_guard lock(mutex_);
    return online_[id];
  };
  // The wall clock reads clockMs directly; the steady clock goes through steadyNow, so it does not
  // run back unless the test sets steadyMs.
  callbacks.wallClockMs = [n = &node] { return n->clockMs.load(); };
  callbacks.steadyClockMs = [n = &node] { return n->steadyNow(); };
  // Answers nothing when the node does not keep or has kept nothing. The third field says whether
  // the item found is the kept one. shown is passed on only when the found item has the shown
  // item's id, so with found empty both checks are false.
  callbacks.recall = [n = &node](const std::optional<core::ClipboardItemId>& found) -> std::optional<core::ClipboardKept> {
    const std::optional<SyncNode::Kept> kept = n->kept();
    if (!n->keeps || !kept) return std::nullopt;
    core::ClipboardKept told{kept->sequence, kept->owner, found && *found == kept->id, kept->atMs, std::nullopt};
    if (found && kept->shown && *found == kept->shown->id) told.shown = kept->shown;
    return told;
  };
  // The item is stored only on a node that keeps, but afterKeep runs either way, so the hook also
  // fires on a node added with keeps false.
  callbacks.keep = [n = &node](const core::ClipboardItemId& itemId, uint64_t sequence, const std::string& owner,
                               int64_t atMs, const std::optional<core::ClipboardShown>& shown) {
    if (n->keeps) n->setKept(SyncNode::Kept{itemId, sequence, owner, atMs, shown});
    if (n->afterKeep) n->afterKeep();
  };
  // The sync works over node.clipboard, the wrapper made in add, so its writes trigger afterWrite.
  return std::make_unique<core::ClipboardSync>(node.clipboard.get(), id, std::move(callbacks), settings);
}

namespace {

// The node's clipboard as the sync sees it, with the node's afterWrite run
// after each write that succeeds.
class WatchedClipboard final : public core::IClipboard {
 public:
  WatchedClipboard(std::unique_ptr<core::IClipboard> inner, SyncNode& node) : inner_(std::move(inner)), node_(node) {}
  std::optional<core::ClipboardItem> read(bool allowImages, uint64_t maxImageBytes) override {
    return inner_->read(allowImages, maxImageBytes);
  }
  // Both write paths go through written, so afterWrite runs only when the inner write reports
  // success; reads and counters pass straight through.
  bool write(const core::ClipboardItem& item) override { return written(inner_->write(item)); }
  bool writeIfUnchanged(const core::ClipboardItem& item, uint64_t sequence) override {
    return written(inner_->writeIfUnchanged(item, sequence));
  }
  uint64_t sequenceNumber() override { return inner_->sequenceNumber(); }
  uint64_t writtenSequence() override { return inner_->writtenSequence(); }
  int64_t copiedAtMs() override { return inner_->copiedAtMs(); }
  std::string backendName() override { return inner_->backendName(); }

 private:
  // afterWrite runs before control returns to the sync, so a copy made inside it lands between the
  // sync's write and its next step.
  bool written(bool ok) {
    if (ok && node_.afterWrite) node_.afterWrite();
    return ok;
  }

  std::unique_ptr<core::IClipboard> inner_;
  SyncNode& node_;
};

}  // namespace

SyncNode& SyncNet::add(const std::string& id, core::ClipboardSettings settings, const std::string& startText,
                       bool tellsCopyTime) {
  // The node is built on the heap first so the clock lambdas capture an address that stays fixed
  // after the unique_ptr moves into nodes_.
  auto node = std::make_unique<SyncNode>();
  node->id = id;
  platform::sim::SimClipboardContent content;
  // An empty start text leaves the simulated clipboard without text, rather than holding an empty
  // string.
  if (!startText.empty()) content.text = platform::utf8ToUtf16(startText);
  node->sim = std::make_shared<platform::sim::SimClipboard>(std::move(content));
  // The simulated clipboard stamps what is placed on it with the node's wall clock.
  node->sim->setClock([n = node.get()] { return n->clockMs.load(); });
  node->clipboard =
      std::make_unique<WatchedClipboard>(platform::sim::makeSimClipboard(node->sim, tellsCopyTime), *node);
  // The sync is made last because makeSync passes in node->clipboard, which must exist by then.
  node->sync = makeSync(*node, settings);
  SyncNode& ref = *node;
  // Adding an id again replaces the earlier node, destroying it and its sync.
  nodes_[id] = std::move(node);
  return ref;
}

void SyncNet::connect(SyncNode& a, SyncNode& b) {
  std::lock_guard lock(mutex_);
  // No duplicate check is made: connecting twice lists each peer twice.
  online_[a.id].push_back(b.id);
  online_[b.id].push_back(a.id);
}

void SyncNet::reconnect(SyncNode& a, SyncNode& b) {
  connect(a, b);
  // a hears of b before b hears of a; anything either sends in reply only queues.
  a.sync->onPeerConnected(b.id);
  b.sync->onPeerConnected(a.id);
}

void SyncNet::restart(SyncNode& node, const std::function<void()>& whileStopped) {
  std::vector<std::string> peers;
  {
    std::lock_guard lock(mutex_);
    // The peer list is copied before being cleared so the peers can be told after the lock is
    // released; each peer's own list also drops this node.
    peers = online_[node.id];
    online_[node.id].clear();
    for (const std::string& peer : peers) std::erase(online_[peer], node.id);
    // Messages still queued to or from the node are discarded.
    std::erase_if(queue_, [&](const WireMessage& m) { return m.from == node.id || m.to == node.id; });
  }
  // nodes_.at throws if a listed peer is not a node of this net.
  for (const std::string& peer : peers) nodes_.at(peer)->sync->onPeerDisconnected(node.id);
  // Settings are read before the old sync is destroyed and reused for the new one; the clipboard,
  // clocks and kept state live on the node and survive.
  const core::ClipboardSettings settings = node.sync->settings();
  node.sync.reset();
  // whileStopped runs while the node has no sync at all.
  if (whileStopped) whileStopped();
  node.sync = makeSync(node, settings);
}

void SyncNet::disconnect(SyncNode& a, SyncNode& b) {
  {
    std::lock_guard lock(mutex_);
    // std::erase removes every entry for the peer, including duplicates left by repeated connects;
    // the events go out after the lock is released.
    std::erase(online_[a.id], b.id);
    std::erase(online_[b.id], a.id);
  }
  a.sync->onPeerDisconnected(b.id);
  b.sync->onPeerDisconnected(a.id);
}

void SyncNet::send(const std::string& from, const std::string& to, core::Message message) {
  // Hooks run outside the lock, so a hook may block its sending thread without stalling others;
  // the log and the queue change together under the lock, so log order matches queue order.
  WireMessage m{from, to, std::move(message)};
  if (beforeSend_) beforeSend_(m);
  {
    std::lock_guard lock(mutex_);
    log_.push_back(logName(from) + ">" + logName(to) + " " + describe(m.message));
    queue_.push_back(m);
  }
  if (afterSend_) afterSend_(m);
}

void SyncNet::setSendHooks(SendHook before, SendHook after) {
  beforeSend_ = std::move(before);
  afterSend_ = std::move(after);
}

// Injected messages get no log entry and pass no send hook.
void SyncNet::inject(const std::string& from, const std::string& to, core::Message message) {
  std::lock_guard lock(mutex_);
  queue_.push_back(WireMessage{from, to, std::move(message)});
}

// The offer carries the text's size only when withData is set (0 otherwise), and the single chunk
// holds the whole text at offset 0.
void SyncNet::injectText(const std::string& from, const std::string& to, const std::string& text, uint64_t sequence,
                         bool withData) {
  const core::ClipboardItemId id = textItemId(text);
  core::Message offer(core::MsgType::ClipOffer);
  offer.setBytes(core::kClipTagId, id)
      .setU64(core::kClipTagSequence, sequence)
      .setU64(core::kClipTagSize, withData ? text.size() : 0)
      .setString(core::kClipTagMime, std::string(core::kClipboardTextMime));
  inject(from, to, std::move(offer));
  if (!withData) return;
  core::Message chunk(core::MsgType::ClipChunk);
  chunk.setBytes(core::kClipTagId, id)
      .setU64(core::kClipTagOffset, 0)
      .setBytes(core::kClipTagData, std::vector<uint8_t>(text.begin(), text.end()));
  inject(from, to, std::move(chunk));
}

// Pops one message under the lock and handles it outside, so messages queued by onMessage join the
// back of the queue and are delivered in the same call.
std::vector<WireMessage> SyncNet::deliver(const Filter& filter) {
  std::vector<WireMessage> delivered;
  for (;;) {
    WireMessage next;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      next = std::move(queue_.front());
      // Erasing from the front shifts the rest, keeping first-in, first-out order.
      queue_.erase(queue_.begin());
    }
    // The filter gets the message by reference, so its changes reach both the receiver and the
    // returned list; a dropped message is neither handed on nor returned.
    if (filter && !filter(next)) continue;
    // To a peer the test stands in for (inject): returned, not handed on.
    const auto to = nodes_.find(next.to);
    if (to != nodes_.end()) to->second->sync->onMessage(next.from, next.message);
    delivered.push_back(std::move(next));
  }
  return delivered;
}

std::vector<std::string> SyncNet::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t SyncNet::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// Counts every message the filter sees, dropped ones included. With cap 500, message 501 and later
// are dropped, delivered ends above 500, and the expectation fails.
void SyncNet::settle(std::size_t cap) {
  std::size_t delivered = 0;
  deliver([&](WireMessage&) { return ++delivered <= cap; });
  EXPECT_LE(delivered, cap) << "the peers kept answering each other";
}

}  // namespace zorvane::testing
