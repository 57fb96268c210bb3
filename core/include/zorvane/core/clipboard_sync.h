#pragma once
// Clipboard synchronisation: keeps the clipboards of paired computers equal.
//
// The order of items: whatever a user copied last, on any computer, is what
// every computer holds once they are connected. Each item has a place in
// the order (its sequence on the wire), and of two items the one at the
// higher place wins; at the same place the greater item id, so that every
// computer breaks the tie the same way, whoever passed the item on.
//
// How places are given (OrderClock): a copy's place is the moment it was
// made, by this computer's wall clock, but above every place this computer
// had seen before the copy (its own copies, items taken, items offered,
// the item kept from the last run), and no lower than the highest of those
// moved on by the time passed since (the steady clock). So:
//   - a copy made after an item was held or heard of wins over it, however
//     far ahead the clock that placed that item ran;
//   - once a lead from a clock that ran ahead is seen, it moves on with
//     time on every computer that saw it: copies made a moment apart there
//     keep their order in time, also after that clock is set right;
//   - a clock set while the program runs, either way, never moves a place
//     back, and needs nothing done: the order does not rest on it;
//   - copies made at nearly one moment on computers that had not heard of
//     each other are ordered by their clocks, as far as those differ.
// A place from outside (an offer, the item kept from the last run) more
// than OrderClock::kFarAheadMs ahead of this computer's clock, or at or
// beyond OrderClock::kPlaceLimit, is a fault: it is refused (and logged once
// per peer), so that no single offer can push our own later places to where
// peers refuse them.
// What is done with the order:
//   - a copy made while this computer's sharing or program was off counts
//     from when it was made where the clipboard can tell
//     (IClipboard::copiedAtMs), else from when this program first sees it;
//     the look before bounds it below, the look that saw it above, so a
//     clock set in between does not misplace it;
//   - a copy is what the user did, not what the clipboard holds: the same
//     content copied again (the change counter moved, not by a write of
//     this program's) takes a new place like any copy, and the peers that
//     hold it take its place;
//   - the item held is kept between runs (`keep`, `recall`): the item found
//     on the clipboard at start that is the one held before keeps its place;
//     one that differs was copied while the program was not running, after
//     everything held before; without a kept item and without the
//     clipboard's time, the item found at start is of unknown age: place 0,
//     older than any copy. An item that arrived is kept before it is
//     written, with what the clipboard shows until the write lands: a
//     program stopped in between finds that older item again, at its own
//     place, and not as a copy made while it was not running (which would
//     put it above the item that arrived and above copies made meanwhile);
//   - while sharing is off only the clipboard's change counter is looked at,
//     so a copy made then is timed when it is first seen, not when sharing
//     comes back;
//   - peers catch up without a new message: on a new link the side whose
//     peer id sorts lower offers the other what it holds without its data
//     (both at once would cross, and each answer the other's offer with the
//     same item), and so does this computer to every peer once sync comes
//     on, and to a peer whose item it refused once what it accepts grows
//     (images on, a larger limit). A side that holds a newer item answers an offer with
//     it; one that holds the same item at a higher place answers with that
//     place, without data; one that holds an older item answers an offer
//     made without data with what it holds, so that the other sends its
//     item (not while that item is on its way here from another peer).
//     Each offer is answered at most once, and answers go only toward the
//     newer item, so two peers cannot keep answering each other;
//   - an item taken from a peer (or a higher place for the item held) goes
//     on to the other online peers, without its data, so that computers
//     paired only through this one end on it too; those that hold an older
//     item answer and are sent it. A peer known to hold it, or something
//     newer, is not told;
//   - a copy here that reads as no item (content marked private, say) takes
//     its place like any copy: nothing of it is sent, and no older item
//     replaces it.
//
// Does: reads the local clipboard on the polling thread only (never the
//       network thread: a read can take long, and the peer link's liveness
//       must not wait for it), sends each new local item to the online peers
//       as one ClipOffer and its ClipChunks, reassembles items from peers,
//       checks them against their id (a BLAKE2b digest of type and data),
//       and judges and writes them on the polling thread after looking at
//       the clipboard, so a copy made here just before an older item arrives
//       is never overwritten. Sends the current item to a peer that gets
//       keyboard focus, so that pasting works on the computer being
//       controlled.
// Not:  acknowledgements (ClipAck is never sent and ignored when received),
//       formats other than UTF-8 text and the RGBA image layout.
//
// Wire (tags of the fields, in this order):
//   ClipOffer  40 item id (32 bytes), 41 item sequence: its place (u64),
//              42 data size (u64), 45 MIME type
//              (size 0 and no chunk: what the sender holds, without data;
//              the id of empty text at sequence 0: it holds nothing; at a
//              higher sequence: it holds a copy of its own it does not share)
//   ClipChunk  40 item id, 43 offset of the chunk in the data (u64),
//              44 chunk bytes (at most 32768, so a chunk fits one frame)
//
// Threads: poll runs on the thread that polls (the agent's clipboard
// thread): it alone reads and writes the clipboard and sends. onMessage,
// onPeerConnected and onPeerDisconnected run on the network thread, pushTo on
// whichever thread reports a focus change, settings and stats on any: they
// only note what is due and ask for a poll (`wake`). One mutex guards the
// state; it is never held while the clipboard is read or written or while
// messages are handed to `send`. A second one keeps polls from overlapping.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  uint64_t rejected = 0;          // offers refused for size, type or a place no clock reads; outgoing items over maxBytes
  uint64_t digestMismatches = 0;  // received items whose data did not match their id
  uint64_t stale = 0;             // received items older than the current one
  std::string lastEvent;          // text of the last event; empty at first
  // The computer the last event was with, whose short id (shortPeerId) ends
  // lastEvent; empty when the event names no computer.
  std::string lastPeerId;
};

// What the clipboard showed while an item that arrived from a peer was
// being written over it: kept with that item until the write has landed.
struct ClipboardShown {
  ClipboardItemId id{};
  uint64_t sequence = 0;   // its place in the order
  std::string owner;       // the peer id of the computer it came from
};

// What the last run held, told against the item found on the clipboard now.
struct ClipboardKept {
  uint64_t sequence = 0;   // its place in the order
  std::string owner;       // the peer id of the computer it came from (this one's for a copy made here)
  bool sameItem = false;   // the item found now is that item
  int64_t keptAtMs = 0;    // the wall clock when it was kept (Unix ms); 0: not known
  // The item found now is the one the clipboard showed while the kept item
  // was being written over it: the program stopped before the write landed
  // (its id is the item found).
  std::optional<ClipboardShown> shown{};
};

struct ClipboardSyncCallbacks {
  // PeerManager::send; may be empty (then nothing is sent).
  std::function<void(const std::string& peerId, Message message)> send;
  // The ids of the peers whose link is Online.
  std::function<std::vector<std::string>()> onlinePeers;
  // Wall-clock Unix milliseconds; empty: the system clock.
  std::function<int64_t()> wallClockMs;
  // Milliseconds of a clock that is never set (any origin); empty: the
  // system's steady clock.
  std::function<int64_t()> steadyClockMs;
  // Asks for a poll soon on the polling thread; called with no lock held.
  // Empty: the caller polls at once, on its own thread.
  std::function<void()> wake;
  // What the last run held, told against the item found now (nothing: the
  // clipboard holds no item); nothing when nothing was kept. Called once,
  // by the first poll that reads the clipboard. Empty: nothing is kept.
  std::function<std::optional<ClipboardKept>(const std::optional<ClipboardItemId>& found)> recall;
  // The item held now, to be kept for the next run, with the wall clock
  // then; on the polling thread, no lock held. A failure is the keeper's to
  // tell. While an item that arrived is about to be written to the
  // clipboard, `shown` is what the clipboard shows until then; the item is
  // kept again without it once the write has landed.
  std::function<void(const ClipboardItemId& id, uint64_t sequence, const std::string& owner, int64_t atMs,
                     const std::optional<ClipboardShown>& shown)>
      keep;
};

class OrderClock;

class ClipboardSync {
 public:
  // clipboard may be null (no clipboard on this computer); it is not owned
  // and must outlive this object. selfId is this computer's peer id.
  ClipboardSync(IClipboard* clipboard, std::string selfId, ClipboardSyncCallbacks callbacks,
                ClipboardSettings settings);
  ~ClipboardSync();
  ClipboardSync(const ClipboardSync&) = delete;
  ClipboardSync& operator=(const ClipboardSync&) = delete;

  // The 300 ms timer and every wake: looks at the clipboard's change counter
  // (also while sync is off, to time a copy made then), reads the clipboard
  // when it moved, judges and writes what peers sent, and sends what is
  // due: a new local item to every online peer, answers, what this computer
  // holds to a peer that connected or gets focus.
  void poll();
  // A paired peer came online, or its session moved to a new connection:
  // it is told what this computer holds, and nothing said before counts.
  void onPeerConnected(const std::string& peerId);
  // Keyboard focus moved to peerId: it gets the current item, whoever made it.
  void pushTo(const std::string& peerId);
  // ClipOffer and ClipChunk from a paired peer; other types are ignored.
  void onMessage(const std::string& peerId, const Message& message);
  // The peer's link dropped: its unfinished transfer is dropped, and what
  // was learned or answered on that link is forgotten.
  void onPeerDisconnected(const std::string& peerId);

  void setSettings(ClipboardSettings settings);
  ClipboardSettings settings() const;
  ClipboardStats stats() const;

 private:
  using SharedItem = std::shared_ptr<const ClipboardItem>;
  // An item at its place in the order.
  struct Placed {
    ClipboardItemId id{};
    uint64_t place = 0;
  };
  // What this computer holds: the item (none for a copy that is not shared,
  // or before anything was read), its place, and the computer it came from.
  struct Held {
    SharedItem item;
    ClipboardItemId id{};
    uint64_t place = 0;
    std::string from;

    // What is said of it on the wire: the empty text's id when no item is held.
    Placed placed() const;
  };
  struct Transfer {
    ClipboardItemId id{};
    uint64_t sequence = 0;
    uint32_t size = 0;
    std::string mime;
    std::vector<uint8_t> data;
  };
  // A peer's latest offer: what it holds.
  struct Offered {
    ClipboardItemId id{};
    uint64_t sequence = 0;
    bool nothing = false;   // it holds nothing
    bool withData = false;  // its chunks follow (size above 0)
  };
  // A whole, verified item from a peer, not yet judged.
  struct Arrived {
    SharedItem item;
    ClipboardItemId id{};
    uint64_t sequence = 0;
  };
  // What is sent: the item itself, what is held without its data, or that
  // nothing is held. Taken under the mutex, sent after it is released.
  struct Outgoing {
    enum class Kind { Item, Holds, Nothing };
    Kind kind = Kind::Nothing;
    SharedItem item;
    uint64_t sequence = 0;
    ClipboardItemId id{};
    uint64_t endedLinks = 0;  // the peer's ended links when it was decided (Peer::endedLinks)
  };
  // What is said and learned on one link with a peer: a link that drops
  // takes all of it along (see Peer::endLink).
  struct LinkState {
    std::optional<Transfer> incoming;   // its item being received
    std::optional<Offered> offer;       // its latest offer, not judged yet
    std::optional<Placed> holds;        // what its latest offer said it holds
    bool refused = false;               // an offer of its was refused for its type or size
    bool announceDue = false;           // to be told what we hold (a new link)
    bool pushDue = false;               // to be sent our item (it got keyboard focus)
  };
  // All that is kept of one paired peer.
  struct Peer {
    LinkState onLink;
    // How many of its links have ended: a send decided on an earlier link is
    // not made on a later one.
    uint64_t endedLinks = 0;
    std::optional<Arrived> arrived;  // whole and verified, judged by the next poll even after its link drops
    bool farLogged = false;          // a place of its beyond any clock has been logged

    void endLink() {
      onLink = LinkState{};
      ++endedLinks;
    }
  };
  // What one look at the clipboard found.
  struct Look {
    bool enabled = false;  // sync was on
    uint64_t counter = 0;
    bool read = false;
    std::optional<ClipboardItem> item;
    ClipboardItemId id{};
    int64_t copiedAtMs = 0;
  };
  // What one poll decided, done once the mutex is released.
  struct Due {
    bool keep = false;
    bool relay = false;  // the item held, or its place, was taken from a peer (held_.from)
    std::optional<ClipboardItemId> newLocal;  // a local copy to send to the online peers
    SharedItem write;
    std::vector<std::pair<std::string, Outgoing>> sends;
  };
  // The clocks read once for a whole poll or message.
  struct Now {
    int64_t wall = 0;
    int64_t steady = 0;
  };

  Now now() const;
  void wakeUp();
  Look lookAtClipboard(const Now& now);
  // Mutex held from here on.
  void takeLocalRead(Look& look, const Now& now, Due& due);
  // An item at `place` is newer than what is held here.
  bool newerThanHeld(uint64_t place, const ClipboardItemId& id) const;
  // What the last run held (nothing when its place is beyond any clock).
  std::optional<ClipboardKept> recallKept(const Look& look);
  // The place of a copy found on the clipboard when this program started.
  uint64_t placeAtStart(const Look& look, const std::optional<ClipboardKept>& kept) const;
  // The place of a copy seen now, with when it was first seen and the look
  // before (steady ms); the clipboard's time of it, if it tells one.
  uint64_t placeOfCopy(int64_t copiedAtMs, int64_t seenAt, int64_t after, const Now& now);
  void holdOwnCopy(uint64_t place, int64_t at);
  // Copies not read yet can only have been made after this (steady ms).
  int64_t earliestUnreadCopy() const;
  // Offers of the item held at a higher place: the place is taken.
  void takeHigherPlaces(Due& due);
  void takeHeldPlace(const std::string& peerId, uint64_t place, Due& due);
  void judgeArrivals(Due& due);
  void judgeOffers(Due& due);
  // Another peer is sending us this item: an offer of it without data need
  // not be answered.
  bool onItsWay(const std::string& exceptPeer, const ClipboardItemId& id) const;
  void gatherSends(const std::vector<std::string>& online, Due& due);
  Outgoing heldLocked(Outgoing::Kind kind) const;
  uint64_t endedLinks(const std::string& peerId) const;
  // This computer's clock as it read at its highest, moved on by the steady
  // clock since: a clock set back does not narrow what is taken.
  uint64_t clockAtMost(const Now& now);
  // A place from outside no honest clock gives: refused.
  bool beyondAnyClock(uint64_t place, const Now& now);
  void onOffer(const std::string& peerId, const Message& message);
  // The whole transfer, taken out, once its last chunk arrived.
  std::optional<Transfer> onChunk(const std::string& peerId, const Message& message);
  // No mutex held. False when the clipboard was not written.
  bool writeReceived(const SharedItem& item, uint64_t counter);
  void sendItem(const std::string& peerId, const Outgoing& out);

  IClipboard* const clipboard_;
  const std::string selfId_;
  const ClipboardSyncCallbacks callbacks_;

  // Held for a whole poll; taken before mutex_, never the other way round.
  std::mutex pollMutex_;
  mutable std::mutex mutex_;
  ClipboardSettings settings_;
  Now start_;                       // when this object was made
  uint64_t startSequence_ = 0;      // the clipboard's counter then
  uint64_t lastSeenSequence_ = 0;   // the counter at the last read or write here
  bool startRead_ = false;          // the clipboard has been read in this run
  bool startJudged_ = false;        // the content found at start has been read as an item and placed
  std::optional<ClipboardKept> startKept_;  // what the last run kept, as recalled at the first read
  std::optional<int64_t> keptClock_;  // wall - steady when the item held was last kept
  bool rereadClipboard_ = false;    // settings changed what a read may return
  // A change of the counter seen before it was read (while sync was off):
  // its counter, when it was first seen, and the look before that (steady).
  uint64_t notedSequence_ = 0;
  int64_t changeSeenAt_ = 0;
  int64_t changeAfter_ = 0;
  int64_t lastLookAt_ = 0;
  int64_t lastLookClock_ = 0;      // wall - steady at the last look
  int64_t changeAfterClock_ = 0;   // and at the look before the noted change
  std::unique_ptr<OrderClock> order_;
  Held held_;
  std::map<std::string, Peer> peers_;
  // Sync came on: every online peer is told what we hold at the next poll.
  bool announceToAll_ = false;
  // The highest (wall - steady) this computer's clocks have read.
  std::optional<int64_t> wallLead_;
  ClipboardStats stats_;
};

}  // namespace zorvane::core
