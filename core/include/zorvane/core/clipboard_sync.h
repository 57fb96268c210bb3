#pragma once
// Clipboard synchronisation: keeps the clipboards of paired computers equal.
//
// Does: polls the local clipboard, sends each new local item to the online
//       peers as one ClipOffer and its ClipChunks, reassembles items from
//       peers, checks them against their id (a BLAKE2b digest of type and
//       data), keeps the newest item by (sequence, owner's peer id) and writes
//       accepted items to the local clipboard. Sends the current item to a
//       peer when it connects (once per item) and when it gets keyboard focus
//       (always), so that pasting works on the computer being controlled.
//       Peers that may have missed items catch up without a new message:
//       once sync comes on here, every peer is offered what this computer
//       holds (at the next poll, or when it connects), and a peer that
//       offers an older item than ours gets ours back. A computer whose run
//       has no item yet says so on connect with an offer at sequence 0 and
//       no data, which any peer holding an item answers.
//       A local copy's sequence is at least the wall-clock time in
//       milliseconds and above every sequence seen, so a copy made after a
//       restart is newer than what the peers kept from before; the item
//       found on the clipboard at start (its age unknown) takes the next
//       count only and loses to any peer's item.
// Not:  acknowledgements (ClipAck is never sent and ignored when received),
//       formats other than UTF-8 text and the RGBA image layout.
//
// Wire (tags of the fields, in this order):
//   ClipOffer  40 item id (32 bytes), 41 item sequence (u64),
//              42 data size (u64), 45 MIME type
//              (sequence 0, size 0 and no chunk: the sender holds nothing)
//   ClipChunk  40 item id, 43 offset of the chunk in the data (u64),
//              44 chunk bytes (at most 32768, so a chunk fits one frame)
//
// Threads: poll, onMessage, onPeerConnected and forgetPeer run on the network
// thread; pushTo on whichever thread reports a focus change; settings and
// stats from any thread. One mutex guards the state. It is held while the
// clipboard is read (a read is bounded by maxBytes for images) but never
// while messages are handed to `send` or the clipboard is written. A second
// mutex only keeps the messages of two items from interleaving when poll
// and pushTo send at once: `send` must therefore only queue the message
// (PeerManager::send posts it) and never call back into this object.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvane/core/clipboard.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/message.h"

namespace zorvane::core {

inline constexpr uint16_t kClipTagId = 40;
inline constexpr uint16_t kClipTagSequence = 41;
inline constexpr uint16_t kClipTagSize = 42;
inline constexpr uint16_t kClipTagOffset = 43;
inline constexpr uint16_t kClipTagData = 44;
inline constexpr uint16_t kClipTagMime = 45;
inline constexpr std::size_t kClipChunkBytes = 32768;

using ClipboardItemId = std::array<uint8_t, kDigestBytes>;

// BLAKE2b-256, unkeyed, over the MIME type's bytes, one 0x00 byte and the data.
ClipboardItemId clipboardItemId(std::string_view mime, std::span<const uint8_t> data);

// Defaults as config.json's: sync and images off until the user turns them on.
struct ClipboardSettings {
  bool enabled = false;          // config "clipboard_sync": nothing sent or accepted while off
  bool images = false;           // config "clipboard_images": images read locally and accepted
  bool push = true;              // local changes and the current item sent on poll and on connect
  uint32_t maxBytes = 1048576;   // config "clipboard_max_bytes": largest item data sent or accepted
};

struct ClipboardStats {
  uint64_t sent = 0;              // items completely handed to the peer link
  uint64_t received = 0;          // items received, verified and applied
  uint64_t rejected = 0;          // offers refused for size or type; outgoing items over maxBytes
  uint64_t digestMismatches = 0;  // received items whose data did not match their id
  uint64_t stale = 0;             // received items older than the current one
  std::string lastEvent;          // text of the last event; empty at first
};

struct ClipboardSyncCallbacks {
  // PeerManager::send; may be empty (then nothing is sent).
  std::function<void(const std::string& peerId, Message message)> send;
  // The ids of the peers whose link is Online.
  std::function<std::vector<std::string>()> onlinePeers;
  // Wall-clock Unix milliseconds; empty: the system clock.
  std::function<int64_t()> wallClockMs;
};

class ClipboardSync {
 public:
  // clipboard may be null (no clipboard on this computer); it is not owned
  // and must outlive this object. selfId is this computer's peer id.
  ClipboardSync(IClipboard* clipboard, std::string selfId, ClipboardSyncCallbacks callbacks,
                ClipboardSettings settings);
  ClipboardSync(const ClipboardSync&) = delete;
  ClipboardSync& operator=(const ClipboardSync&) = delete;

  // The 300 ms timer: reads the clipboard when its change counter moved and
  // sends a new local item to every online peer.
  void poll();
  // A paired peer came online: it gets the current local item unless it was
  // already sent that one; after sync came on here, the current item
  // whoever made it, once.
  void onPeerConnected(const std::string& peerId);
  // Keyboard focus moved to peerId: it gets the current item, whoever made it.
  void pushTo(const std::string& peerId);
  // ClipOffer and ClipChunk from a paired peer; other types are ignored.
  void onMessage(const std::string& peerId, const Message& message);
  // The peer disconnected: its unfinished transfer is dropped.
  void forgetPeer(const std::string& peerId);

  void setSettings(ClipboardSettings settings);
  ClipboardSettings settings() const;
  ClipboardStats stats() const;

 private:
  struct Transfer {
    ClipboardItemId id{};
    uint64_t sequence = 0;
    uint32_t size = 0;
    std::string mime;
    std::vector<uint8_t> data;
  };
  // What is sent: a copy taken under the mutex, sent after it is released.
  // Without an item: "this computer holds nothing", an offer at sequence 0
  // with no data (so a peer that holds an item answers with it).
  struct Outgoing {
    std::optional<ClipboardItem> item;
    uint64_t sequence = 0;
    ClipboardItemId id{};
  };

  void refreshFromClipboard();  // mutex held
  Outgoing heldLocked() const;  // mutex held: the current item, or nothing held
  uint64_t nextLocalSequence() const;  // mutex held
  void sendItem(const std::string& peerId, const Outgoing& out);
  // Mutex held; our item to offer back when the peer holds an older one.
  std::optional<Outgoing> onOffer(const std::string& peerId, const Message& message);
  // Mutex held; the item to write to the clipboard once it is released.
  std::optional<ClipboardItem> onChunk(const std::string& peerId, const Message& message);

  IClipboard* const clipboard_;
  const std::string selfId_;
  const ClipboardSyncCallbacks callbacks_;

  // Held while one item's offer and chunks are handed to `send`; taken
  // before mutex_, never the other way round.
  std::mutex sendMutex_;
  mutable std::mutex mutex_;
  ClipboardSettings settings_;
  uint64_t lastSeenSequence_ = 0;
  uint64_t startSequence_ = 0;          // the clipboard's counter when this object was made
  bool clipboardMoved_ = false;         // the counter has moved since
  bool rereadClipboard_ = false;  // settings changed what a read may return
  uint64_t itemSequence_ = 0;
  std::string itemOwner_;
  std::optional<ClipboardItem> current_;
  ClipboardItemId currentId_{};
  ClipboardItemId lastAppliedId_{};
  std::map<std::string, Transfer> incoming_;
  std::map<std::string, ClipboardItemId> sentIds_;
  // Per peer: the offer last answered with our item, and that item.
  std::map<std::string, std::pair<ClipboardItemId, ClipboardItemId>> answered_;
  // Set when sync comes on: peers offered an item since are in resyncDone_.
  bool resyncing_ = false;
  std::set<std::string> resyncDone_;
  ClipboardStats stats_;
};

}  // namespace zorvane::core
