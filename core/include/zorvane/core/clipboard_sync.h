#pragma once
// Clipboard synchronisation: keeps the clipboards of paired computers equal.
//
// The order of items: an item's place in the order is the moment it was
// copied. A copy made while this computer's sharing or program was off
// counts from when it was made where the clipboard can tell
// (IClipboard::copiedAtMs), else from when this program first sees it, and
// never loses to an item made before it. Whatever a user copied last, on any
// computer, is what every computer holds once they are connected.
//
// How that is kept:
//   - an item's sequence is that moment in wall-clock milliseconds, and
//     always above every sequence this computer has seen, so clocks that
//     disagree or step back never put a copy behind an item taken before it;
//     also above every sequence offered before the copy was made (the offer
//     heard, whether or not its item arrives after), so a copy made after
//     a peer's copy was announced here never loses to it, however far (up
//     to a day) that peer's clock runs ahead; ties go to the greater
//     owner's peer id;
//   - a place more than a day ahead of this computer's clock is never
//     taken: every later copy would have to go above it. An offer at such
//     a place is refused (logged once per peer) and a kept one is ignored,
//     so that no peer, file or clock can put a later copy behind an item;
//   - clocks more than a day apart: the computer behind takes nothing from
//     the one ahead (above) and tells its user. It answers an item it
//     refused with what it holds, at its own place, far below the other's
//     clock and below the item: from that the other learns that its item
//     was not taken, and tells its user too. Its own copies still reach the
//     one ahead: toward it, its places are raised by as much as that peer's
//     places ran ahead of this clock. That is never more than its clock is
//     ahead, so no copy there is passed by one made before it;
//   - a clock set while the program runs (a step of more than 10 minutes
//     against the steady clock): that computer forgets what it learned of
//     its peers' clocks, and every place it keeps that is now more than a
//     day ahead of its clock moves back by the step, to the moment it
//     stands for in the clock as set (never above now). A copy made here
//     in this run and held, now more than a day off the clock as set
//     (ahead, or behind after a step forward), moves by the step too, but
//     stays above every place it went above when it was made. And a copy
//     made here after holding an item stays above that item wherever a
//     peer places it: offered above the copy (its place came from a clock
//     running fast, say), the copy goes just above it and is sent. A
//     step never puts a copy below what was held before it. Places within
//     a day stay, since peers may hold them. When anything it knew or did
//     rested on a clock a day off (a peer told apart, places raised toward
//     one, a place of its own far ahead), it makes its links again: each
//     peer then forgets what it learned of this clock, and both sides say
//     what they hold;
//   - a copy is what the user did, not what the clipboard holds: the same
//     content copied again (the change counter moved, not by a write of
//     this program's) takes a new place like any copy, and the peers that
//     hold it take its count;
//   - the item held is kept between runs (`keep`, `recall`): the item found
//     on the clipboard at start that is the one held before keeps its place;
//     one that differs was copied while the program was not running, after
//     everything held before; without a kept item and without the
//     clipboard's time, the item found at start is of unknown age: sequence
//     0, older than any copy;
//   - while sharing is off only the clipboard's change counter is looked at,
//     so a copy made then is timed when it is first seen, not when sharing
//     comes back;
//   - peers catch up without a new message: on a new link each side offers
//     the other what it holds without its data. A side that holds a newer
//     item answers an offer with it; one that holds the same item at a
//     higher count answers with that count, without data; one that holds an
//     older item answers an offer made without data with what it holds, so
//     that the other sends its item. Each answer goes once per offer and
//     item on a link. Once sync comes on here every peer is sent what this
//     computer holds;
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
//   ClipOffer  40 item id (32 bytes), 41 item sequence (u64),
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
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// A paired computer whose clock is more than a day from this one's, as its
// places in the order show: copies made on the one ahead are not taken on
// the other (see ClipboardSync). Until the link drops.
enum class ClockApart {
  Ahead,   // its clock is ahead: its copies are not taken here
  Behind,  // its clock is behind: copies made here are not taken there
};

struct ClipboardStats {
  uint64_t sent = 0;              // items completely handed to the peer link
  uint64_t received = 0;          // items received, verified and applied
  uint64_t rejected = 0;          // offers refused for size, type or a place far ahead; outgoing items over maxBytes
  uint64_t digestMismatches = 0;  // received items whose data did not match their id
  uint64_t stale = 0;             // received items older than the current one
  std::string lastEvent;          // text of the last event; empty at first
  // The computer the last event was with, whose short id (shortPeerId) ends
  // lastEvent; empty when the event names no computer.
  std::string lastPeerId;
  std::map<std::string, ClockApart> clocksApart;  // by peer id: the peers whose clock is more than a day off
};

// What the last run held, told against the item found on the clipboard now.
struct ClipboardKept {
  uint64_t sequence = 0;   // its place in the order
  std::string owner;       // the peer id of the computer it was copied on
  bool sameItem = false;   // the item found now is that item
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
  // The item held now, to be kept for the next run; on the polling thread,
  // no lock held. A failure is the keeper's to tell.
  std::function<void(const ClipboardItemId& id, uint64_t sequence, const std::string& owner)> keep;
  // Makes every peer link again (PeerManager::endSessions): each side then
  // forgets what it learned on its link (onPeerDisconnected) and says what it holds
  // on the new one. On the polling thread, no lock held. Empty: the links
  // stay.
  std::function<void()> remakeLinks;
};

class ClipboardSync {
 public:
  // clipboard may be null (no clipboard on this computer); it is not owned
  // and must outlive this object. selfId is this computer's peer id.
  ClipboardSync(IClipboard* clipboard, std::string selfId, ClipboardSyncCallbacks callbacks,
                ClipboardSettings settings);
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
  // How far ahead of this computer's clock a place in the order may be.
  // Every copy goes above every place seen, so one taken far ahead would
  // turn the order into a counter for as long (or, near the top of the
  // range, stop it). Honest places run ahead only by clocks that disagree
  // and by the copies made in one millisecond.
  static constexpr uint64_t kFarAheadMs = 24ull * 60 * 60 * 1000;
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
    uint64_t link = 0;  // the link it was decided on (Peer::link)
  };
  // What is known of one peer's clock from its places in the order, on
  // one link.
  struct PeerClock {
    uint64_t aheadMs = 0;     // how far its places ran ahead of our clock: ours are raised by as much toward it
    uint64_t sentPlace = 0;   // the highest place of an item sent to it with its data
    std::optional<ClipboardItemId> lastOffered;  // the item of its last offer
    std::optional<Offered> refused;              // its last offer refused for its place, answered by the next poll
    std::set<std::pair<ClipboardItemId, ClipboardItemId>> answered;  // refused offer and our item: answered once
    // The highest place of ours raised toward it, and the place it became.
    uint64_t raisedFrom = 0;
    uint64_t raisedTo = 0;

    // A place of ours in its terms.
    uint64_t raised(uint64_t place, int64_t now) const;
    void noteRaised(uint64_t place, uint64_t raised);
  };
  // What is said and learned on one link with a peer: a link that drops
  // takes all of it along (see Peer::endLink).
  struct LinkState {
    std::optional<Transfer> incoming;   // its item being received
    std::optional<Offered> offer;       // its latest offer, not judged yet
    bool announceDue = false;           // to be told what we hold (a new link)
    bool pushDue = false;               // to be sent our item (it got keyboard focus)
    // The offer last answered with our item, and that item.
    std::optional<std::pair<ClipboardItemId, ClipboardItemId>> answered;
    std::optional<ClipboardItemId> told;  // the item last said to be held here, without data
    PeerClock clock;
    std::optional<ClockApart> apart;    // its clock is more than a day off: shown in the stats
    // Being made again since this clock was set: a place far ahead that it
    // sent before it heard of that is dropped without a word.
    bool relinking = false;
  };
  // All that is kept of one paired peer.
  struct Peer {
    LinkState onLink;
    // How many of its links have ended: a send decided on an earlier link is
    // not made on a later one.
    uint64_t link = 0;
    std::optional<Arrived> arrived;  // whole and verified, judged by the next poll even after its link drops
    bool resynced = false;           // offered an item since sync came on
    // Its clock more than a day off has been logged (once each way, until
    // this clock is set).
    bool aheadLogged = false;
    bool behindLogged = false;

    void endLink() {
      onLink = LinkState{};
      ++link;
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
    std::optional<ClipboardItemId> newLocal;  // a local copy to send to the online peers
    SharedItem write;
    std::vector<std::pair<std::string, Outgoing>> sends;
    bool remakeLinks = false;
  };

  int64_t nowMs() const;
  void wakeUp();
  Look lookAtClipboard(int64_t now);
  // Mutex held from here on.
  void takeLocalRead(Look& look, int64_t now, Due& due);
  // A copy's place, and the highest place it went above.
  struct Place {
    uint64_t at = 0;
    uint64_t above = 0;
  };
  Place placeOfCopy(int64_t copiedAt, int64_t seenAt, int64_t after, int64_t now) const;
  // The held item is a copy made here, at place (newItem: not the content
  // held until now).
  void holdOwnCopy(const Place& place, bool newItem);
  void noteHeldBefore(const ClipboardItemId& id, uint64_t sequence);
  // A peer holds `id` at `sequence`: when our copy was made after holding
  // that item there, it goes above that place. True when it was moved.
  bool liftAbove(const ClipboardItemId& id, uint64_t sequence, int64_t now, Due& due);
  // The offers heard before every copy not read yet go into heardFloor_.
  void settleHeardOffers();
  // More than a day ahead of the clock reading now.
  static bool farAhead(uint64_t sequence, int64_t now);
  // More than a day behind it.
  static bool farBehind(uint64_t sequence, int64_t now);
  // An offer more than a day ahead of our clock, refused: what its peer's
  // clock is known to be, told to the user and answered by the next poll.
  void refusedAhead(const std::string& peerId, const Offered& offered, int64_t now);
  // An offer more than a day below our clock after the peer was sent an item
  // above it: the peer refused that item for its place. Told once; true then.
  bool seesClockBehind(const std::string& peerId, const Offered& offered, uint64_t size, int64_t now);
  void markApart(const std::string& peerId, ClockApart apart, const std::string& detail);
  // This computer's clock stepped (set right, say): what its places told of
  // peers' clocks, and what was told of them, starts over.
  void checkOwnClock(int64_t now, const std::vector<std::string>& online, Due& due);
  // How far the clock stepped since the last poll, against the steady
  // clock; 0 when it did not (or before the first poll).
  int64_t steppedSincePoll(int64_t now, std::chrono::steady_clock::time_point at) const;
  // After a step: places now more than a day ahead move with the clock (no
  // higher than now; the held copy made here, see ownPlace_), and peers'
  // ones not judged yet are dropped. True when there were any.
  bool lowerFarPlaces(int64_t now, int64_t stepped, Due& due);
  // The link to the peer now (Peer::link).
  uint64_t linkNow(const std::string& peerId) const;
  // Places toward a peer whose clock runs ahead, in its terms.
  void raisePlaces(int64_t now, Due& due);
  void answerRefused(int64_t now, Due& due);
  void judgeArrivals(int64_t now, Due& due);
  void judgeOffers(int64_t now, Due& due);
  void gatherSends(const std::vector<std::string>& online, Due& due);
  Outgoing heldLocked(Outgoing::Kind kind) const;
  bool answerOnce(const std::string& peerId, const ClipboardItemId& offered);
  bool toldLocked(const std::string& peerId) const;
  void onOffer(const std::string& peerId, const Message& message);
  // The whole transfer, taken out, once its last chunk arrived.
  std::optional<Transfer> onChunk(const std::string& peerId, const Message& message);
  // No mutex held.
  void writeReceived(const SharedItem& item, uint64_t counter);
  void sendItem(const std::string& peerId, const Outgoing& out);

  IClipboard* const clipboard_;
  const std::string selfId_;
  const ClipboardSyncCallbacks callbacks_;

  // Held for a whole poll; taken before mutex_, never the other way round.
  std::mutex pollMutex_;
  mutable std::mutex mutex_;
  ClipboardSettings settings_;
  int64_t startMs_ = 0;             // when this object was made
  uint64_t startSequence_ = 0;      // the clipboard's counter then
  uint64_t lastSeenSequence_ = 0;   // the counter at the last read or write here
  bool startRead_ = false;          // the clipboard has been read in this run
  bool rereadClipboard_ = false;    // settings changed what a read may return
  // A change of the counter seen before it was read (while sync was off):
  // its counter, when it was first seen, and the look before that.
  uint64_t notedSequence_ = 0;
  int64_t changeSeenMs_ = 0;
  int64_t changeAfterMs_ = 0;
  int64_t lastLookMs_ = 0;
  // The highest sequence known from before this run: every copy is above it.
  uint64_t countFloor_ = 0;
  // The sequences peers offered, with when each was heard (wall-clock ms): a
  // copy made after that is above it. Those heard before every copy not read
  // yet are folded into heardFloor_.
  std::vector<std::pair<int64_t, uint64_t>> heard_;
  uint64_t heardFloor_ = 0;
  uint64_t itemSequence_ = 0;
  std::string itemOwner_;
  // The held item is a copy made here, placed by this computer's clock in
  // this run: a clock set later moves its place to the moment it stands for
  // in the clock as set. Not so for an item taken or kept, whose place is
  // another clock's or an earlier run's. `above`: the highest place it went
  // above when it was placed, which it stays above.
  struct OwnPlace {
    uint64_t above = 0;
  };
  std::optional<OwnPlace> ownPlace_;
  // The items held here before the held copy was made, each at a place it
  // is known by (the latest last): the copy stays above each, wherever a
  // clock set since places them.
  static constexpr std::size_t kHeldBeforeKept = 16;
  std::vector<std::pair<ClipboardItemId, uint64_t>> heldBefore_;
  SharedItem current_;
  ClipboardItemId currentId_{};
  std::map<std::string, Peer> peers_;
  // Set when sync comes on: the peers offered an item since are resynced.
  bool resyncing_ = false;
  // The clock at the last poll, by the wall and by the steady clock.
  int64_t lastPollMs_ = 0;
  std::chrono::steady_clock::time_point lastPollAt_{};
  ClipboardStats stats_;
};

}  // namespace zorvane::core
