#pragma once
// ClipboardSync objects in one process, each over its own simulated
// clipboard, joined by an in-memory wire instead of the peer link. Sending
// only queues a message; the test delivers the queue when it chooses (and
// may drop or alter messages on the way), and calls poll, pushTo and the
// connection events itself.
//
//   SyncNet net;
//   SyncNode& a = net.add(kIdA);  SyncNode& b = net.add(kIdB);
//   net.connect(a, b);
//   a.copyText("hello"); a.sync->poll(); net.deliver();
//   EXPECT_EQ(b.clipboardText(), "hello");
//
// Each node's wall and steady clocks stand at 0 until the test sets the wall
// clock (clockMs) or lets time pass (advance), so local copies count 1, 2,
// 3, ... as they would with the clock far behind.
// Its simulated clipboard times what is placed on it by that clock, and
// tells the sync when a copy was made unless the node is added without
// (tellsCopyTime false, as the Win32 clipboard). A node keeps what its sync
// held as the data folder does (kept), unless added with keeps false.
// restart() starts a node's program anew over the same clipboard, with
// what was kept. The sync polls at once when it asks for a poll (no wake).
//
// Thread-safe: the queue and the lists of online peers have one lock, so
// threaded tests may send from several threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/clipboard/clip_port.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/message.h"

namespace zorvane::testing {

// Sync and images on, the other settings at their defaults.
inline core::ClipboardSettings syncOn() {
  core::ClipboardSettings s;
  s.enabled = true;
  s.images = true;
  return s;
}

// Peer ids for the nodes of a test, sorting A < B < C < D.
inline const std::string kSyncIdA = "aaaaaaaa000000000000000000000001";
inline const std::string kSyncIdB = "bbbbbbbb000000000000000000000002";
inline const std::string kSyncIdC = "cccccccc000000000000000000000003";
inline const std::string kSyncIdD = "dddddddd000000000000000000000004";
// A realistic wall clock to start from, in Unix milliseconds.
inline constexpr int64_t kSyncNowMs = 1'700'000'000'000;

struct WireMessage {
  std::string from;
  std::string to;
  core::Message message;
};

// "ClipOffer seq 1 size 5 text/plain;charset=utf-8" or "ClipChunk 32768+100"
// (offset + bytes); other types by name. Enough to compare what went over
// the wire with what should have.
std::string describe(const core::Message& message);

// The id of a text item, as its sender names it.
core::ClipboardItemId textItemId(const std::string& text);

struct SyncNode {
  std::string id;
  std::shared_ptr<platform::sim::SimClipboard> sim;
  std::unique_ptr<core::IClipboard> clipboard;
  std::unique_ptr<core::ClipboardSync> sync;
  // What the node's wall clock reads, in Unix milliseconds.
  std::atomic<int64_t> clockMs{0};
  // Its steady clock. Until the test sets it, it follows the wall clock
  // forward (the test moving clockMs on is time passing) and stands still
  // when the wall clock is moved back. Once set (a test that sets clocks
  // apart from time), it reads what the test sets.
  std::atomic<int64_t> steadyMs{-1};
  int64_t steadyNow();
  // What the node's sync last kept, as the data folder would hold it.
  struct Kept {
    core::ClipboardItemId id{};
    uint64_t sequence = 0;
    std::string owner;
    int64_t atMs = 0;
    std::optional<core::ClipboardShown> shown{};  // what the clipboard showed until the kept item was written
  };
  bool keeps = true;
  // Runs right after each write the sync makes succeeds, before the sync
  // goes on: a copy made there is one the user made just after the program
  // placed a received item.
  std::function<void()> afterWrite;
  // Runs right after the sync hands what it holds to be kept, before it
  // sends what the same poll decided.
  std::function<void()> afterKeep;
  std::optional<Kept> kept() const;
  void setKept(std::optional<Kept> kept);

  // Another program copies: the simulated clipboard's content is replaced.
  void copyText(const std::string& text, bool markedPrivate = false);
  void copyImage(uint32_t width, uint32_t height, uint8_t shade);
  // What a paste would find (images allowed, no limit).
  std::optional<core::ClipboardItem> clipboardItem() const;
  // The text on the clipboard; "<none>" when it holds no text item.
  std::string clipboardText() const;

 private:
  std::atomic<int64_t> followed_{INT64_MIN};
  mutable std::mutex keptMutex_;
  std::optional<Kept> kept_;
};

class SyncNet {
 public:
  SyncNet() = default;
  SyncNet(const SyncNet&) = delete;
  SyncNet& operator=(const SyncNet&) = delete;

  // A node whose clipboard starts with `startText` (none when empty).
  SyncNode& add(const std::string& id, core::ClipboardSettings settings = syncOn(), const std::string& startText = {},
                bool tellsCopyTime = true);
  SyncNode& node(const std::string& id) { return *nodes_.at(id); }

  // Both list each other as online. No event is sent: the test calls
  // onPeerConnected when the case needs it.
  void connect(SyncNode& a, SyncNode& b);
  // Both drop each other from the online lists and forget each other.
  void disconnect(SyncNode& a, SyncNode& b);
  // Both come online for each other: connect, then each one's
  // onPeerConnected (a first, as the peer link may order them either way).
  void reconnect(SyncNode& a, SyncNode& b);
  // The node's program stops and starts again: its links drop (every peer
  // forgets it), messages still queued to or from it are lost, and a new
  // ClipboardSync with the same id and settings starts over its clipboard,
  // which keeps its content and change counter, and over what it kept. Not
  // connected afterwards. `whileStopped` runs between the stop and the start
  // (a copy made while the program was not running, say).
  void restart(SyncNode& node, const std::function<void()>& whileStopped = {});

  // Queues a message as if `from` had sent it.
  void inject(const std::string& from, const std::string& to, core::Message message);
  // Queues what a peer the test speaks for sends of text at sequence: its
  // offer and one chunk, or (withData false) the offer alone, saying that it
  // holds it (empty text at 0 so: that it holds nothing).
  void injectText(const std::string& from, const std::string& to, const std::string& text, uint64_t sequence,
                  bool withData);
  // Hands every queued message to its receiver, in order, including those
  // queued meanwhile. filter sees each first and may alter it; false drops
  // it. Returns the messages delivered (after the filter). A message to an
  // id that is no node here (a peer the test speaks for with inject) is
  // returned without being handed to anyone.
  using Filter = std::function<bool(WireMessage&)>;
  std::vector<WireMessage> deliver(const Filter& filter = {});
  // Delivers until nothing is left; answers calling forth answers past `cap`
  // messages are dropped (which ends any such exchange), and the test fails.
  void settle(std::size_t cap = 500);
  // Every message ever sent, as `describe` writes it, prefixed "A>B " with
  // the first character of each peer id (upper case), in send order.
  std::vector<std::string> log() const;
  std::size_t pending() const;

  // Called on the sending thread around queueing each message, without the
  // lock: lets a threaded test hold a sender at a chosen message. Set them
  // before any thread sends.
  using SendHook = std::function<void(const WireMessage&)>;
  void setSendHooks(SendHook before, SendHook after);

 private:
  void send(const std::string& from, const std::string& to, core::Message message);
  std::unique_ptr<core::ClipboardSync> makeSync(SyncNode& node, core::ClipboardSettings settings);

  std::map<std::string, std::unique_ptr<SyncNode>> nodes_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> online_;
  std::vector<WireMessage> queue_;
  std::vector<std::string> log_;
  SendHook beforeSend_;
  SendHook afterSend_;
};

}  // namespace zorvane::testing
