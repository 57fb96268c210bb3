// Clipboard synchronisation under what paired peers may send: offers of any
// size (64 bits) and type, chunks at any offset, of any length, with altered
// bytes or another item's id, raw messages of any shape, disconnects and
// setting changes in between, and local polls and pushes. Nothing may crash
// or read out of bounds, and only whole, verified items reach the clipboard.
// The order holds: nothing the sync sends a peer is above both its clock and
// the highest place a peer offered that any clock can read (below 2^53),
// plus one per copy made here (or setting change, which may read one), whatever
// places peers offer; and a copy made
// here, the same content again included, goes to the online
// peers above everything the sync sent them before (since their link or
// sync last ended).
//
// The input is a list of steps; each starts with an opcode byte:
//   0 offer   peer, item, size mode (+ 8 bytes when raw), type, sequence,
//             flags (the sequence byte picks a place near or far beyond
//             the clock when flag 32 is set)
//   1 chunk   peer, item, offset, length, flags (altered byte, wrong id)
//   2 raw     length, bytes decoded as a message and handed over as it is
//   3 forget  peer
//   4 settings  flags (enabled, images, push), limit index
//   5 local   op (poll, pushTo, onPeerConnected), item placed on the clipboard
// The items are fixed, so a chunk carries real item bytes and the fuzzer can
// complete transfers without computing digests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/message.h"

using namespace zorvane;

namespace {

using zorvane::fuzz::check;
using zorvane::fuzz::Reader;

const std::string kPeers[] = {"aaaaaaaa000000000000000000000001", "cccccccc000000000000000000000003",
                              "0000000000000000000000000000000f"};
const std::string kSelf = "bbbbbbbb000000000000000000000002";
const uint32_t kLimits[] = {0, 5, 24, 300, 1048576};
// The sync's clock, and places around a day ahead of it and far beyond, up
// to and past the first that no clock reads.
constexpr int64_t kNowMs = 1'700'000'000'000;
constexpr uint64_t kDayMs = 24ull * 60 * 60 * 1000;
// The first place no clock reads.
constexpr uint64_t kNoClockReads = uint64_t{1} << 53;
const uint64_t kFarPlaces[] = {kNowMs + kDayMs - 1,   kNowMs + kDayMs, kNowMs + kDayMs + 1,      kNowMs + 2 * kDayMs,
                               kNoClockReads - 1,      kNoClockReads,   (uint64_t{1} << 63) - 1, UINT64_MAX};

std::vector<core::ClipboardItem> makeItems() {
  std::vector<core::ClipboardItem> items;
  auto text = [](const std::string& s) {
    return core::ClipboardItem{std::string(core::kClipboardTextMime), std::vector<uint8_t>(s.begin(), s.end())};
  };
  items.push_back(text(""));
  items.push_back(text("hello"));
  std::string long_text(300, ' ');
  for (std::size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
  items.push_back(text(long_text));
  // 2 x 2 RGBA.
  core::ClipboardItem image{std::string(core::kClipboardImageMime), {2, 0, 0, 0, 2, 0, 0, 0}};
  for (uint8_t i = 0; i < 16; ++i) image.data.push_back(i);
  items.push_back(image);
  return items;
}

const std::vector<core::ClipboardItem>& items() {
  static const std::vector<core::ClipboardItem> all = makeItems();
  return all;
}

// The local clipboard: holds what the test places and records writes.
class FuzzClipboard final : public core::IClipboard {
 public:
  std::optional<core::ClipboardItem> read(bool allowImages, uint64_t maxImageBytes) override {
    if (!item) return std::nullopt;
    if (item->mime == core::kClipboardImageMime && (!allowImages || item->data.size() > maxImageBytes)) {
      return std::nullopt;
    }
    return item;
  }
  bool write(const core::ClipboardItem& written) override {
    // Only whole items that were offered with their true id get here.
    bool known = false;
    for (const core::ClipboardItem& i : items()) known = known || i == written;
    check(known);
    ++writes;
    item = written;
    ++sequence;
    return true;
  }
  uint64_t sequenceNumber() override { return sequence; }
  std::string backendName() override { return "fuzz"; }

  std::optional<core::ClipboardItem> item;
  uint64_t sequence = 1;
  uint64_t writes = 0;
};

// What the sync sends must be whole items in order: an offer, then chunks
// of at most 32768 bytes at consecutive offsets that add up to its size,
// all with the offer's id. An offer of size 0 may stand alone: it says what
// the sender holds without its data (at sequence 0 with the id of empty
// text: nothing); one empty chunk may still follow it (an empty text item).
struct SentCheck {
  struct Expect {
    uint64_t size = 0;
    uint64_t next = 0;
    bool open = false;
    bool withoutData = false;  // open=false, but one empty chunk may follow
    std::vector<uint8_t> id;
  };
  Expect perPeer[3];
  uint64_t highest[3] = {};  // the highest sequence sent to each peer
  uint64_t highestSinceLink[3] = {};  // the same, since its link or sync last ended
  // Offers with data since `mark`: peer index, id, size, sequence.
  struct Offer {
    int peer;
    std::vector<uint8_t> id;
    uint64_t size;
    uint64_t sequence;
  };
  std::vector<Offer> offers;

  static int index(const std::string& peer) {
    for (int i = 0; i < 3; ++i) {
      if (kPeers[i] == peer) return i;
    }
    return -1;
  }
  void onSend(const std::string& peer, const core::Message& m) {
    const int i = index(peer);
    check(i >= 0);
    Expect& e = perPeer[i];
    if (m.type == core::MsgType::ClipOffer) {
      check(!e.open);
      const std::optional<uint64_t> size = m.getU64(core::kClipTagSize);
      const std::optional<uint64_t> sequence = m.getU64(core::kClipTagSequence);
      const std::vector<uint8_t>* id = m.getBytes(core::kClipTagId);
      check(size.has_value() && sequence.has_value() && id != nullptr && id->size() == 32);
      highest[i] = std::max(highest[i], *sequence);
      highestSinceLink[i] = std::max(highestSinceLink[i], *sequence);
      offers.push_back(Offer{i, *id, *size, *sequence});
      e = Expect{*size, 0, true, false, *id};
      if (*size == 0) {
        if (*sequence == 0) {
          // Nothing held: the id of empty text, as text.
          static const core::ClipboardItemId kNothing = core::clipboardItemId(core::kClipboardTextMime, {});
          const bool nothing = std::equal(id->begin(), id->end(), kNothing.begin(), kNothing.end());
          if (nothing) check(m.getString(core::kClipTagMime) == std::string(core::kClipboardTextMime));
          // Or an item of unknown age held at 0 (found at start, or taken
          // from a peer that had it at 0): one of the fixed items, of its
          // own type.
          bool known = nothing;
          for (const core::ClipboardItem& i : items()) {
            const core::ClipboardItemId itemId = core::clipboardItemId(i.mime, i.data);
            const bool same = std::equal(id->begin(), id->end(), itemId.begin(), itemId.end());
            if (same && !nothing) check(m.getString(core::kClipTagMime) == i.mime);
            known = known || same;
          }
          check(known);
        }
        e.open = false;
        e.withoutData = true;
      }
      return;
    }
    check(m.type == core::MsgType::ClipChunk && (e.open || e.withoutData));
    e.withoutData = false;
    const std::vector<uint8_t>* id = m.getBytes(core::kClipTagId);
    check(id != nullptr && *id == e.id);
    const std::vector<uint8_t>* data = m.getBytes(core::kClipTagData);
    check(data != nullptr && data->size() <= core::kClipChunkBytes);
    check(m.getU64(core::kClipTagOffset) == e.next);
    e.next += data->size();
    check(e.next <= e.size);
    if (e.next == e.size) e.open = false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzClipboard clipboard;
  SentCheck sent;
  core::ClipboardSyncCallbacks callbacks;
  callbacks.send = [&sent](const std::string& peer, core::Message m) { sent.onSend(peer, m); };
  callbacks.onlinePeers = [] { return std::vector<std::string>{kPeers[0], kPeers[1]}; };
  callbacks.wallClockMs = [] { return kNowMs; };
  // Time stands still, so a run's places never depend on how fast it went.
  callbacks.steadyClockMs = [] { return int64_t{0}; };
  core::ClipboardSettings settings;
  settings.enabled = true;
  settings.images = true;
  settings.maxBytes = 300;
  core::ClipboardSync sync(&clipboard, kSelf, callbacks, settings);
  uint64_t copies = 0;  // copies made here
  // Setting changes: each may have the clipboard read again, and an item
  // it could not take before (an image, one over the old limit) is then
  // placed as a copy.
  uint64_t rereads = 0;
  // The highest place offered that a clock can read: copies go above it.
  uint64_t highestOffered = 0;
  // Each message applies at most one item. An applied item is written to the
  // clipboard, unless it is the item already held (a peer answering with a
  // higher count of the same content): then only its count is taken.
  auto deliver = [&](const std::string& peer, const core::Message& m) {
    const uint64_t receivedBefore = sync.stats().received;
    const uint64_t writesBefore = clipboard.writes;
    const std::optional<uint64_t> offered = m.getU64(core::kClipTagSequence);
    if (m.type == core::MsgType::ClipOffer && offered && *offered < kNoClockReads) {
      highestOffered = std::max(highestOffered, *offered);
    }
    sync.onMessage(peer, m);
    const uint64_t received = sync.stats().received - receivedBefore;
    const uint64_t writes = clipboard.writes - writesBefore;
    check(received <= 1 && writes <= received);
  };

  Reader in(data, size);
  while (!in.done()) {
    switch (in.byte() % 6) {
      case 0: {  // offer
        const std::string& peer = kPeers[in.byte() % 3];
        const core::ClipboardItem& item = items()[in.byte() % items().size()];
        const uint8_t sizeMode = in.byte() % 4;
        uint64_t announced = item.data.size();
        if (sizeMode == 1) announced += 1;
        if (sizeMode == 2) announced -= announced > 0 ? 1 : 0;
        if (sizeMode == 3) announced = in.u64();
        const uint8_t typeChoice = in.byte() % 4;
        const std::string mime = typeChoice == 0   ? item.mime
                                 : typeChoice == 1 ? std::string(core::kClipboardTextMime)
                                 : typeChoice == 2 ? std::string(core::kClipboardImageMime)
                                                   : std::string("text/html");
        const uint8_t sequenceByte = in.byte();
        const uint8_t flags = in.byte();
        const uint64_t sequence = (flags & 32) ? kFarPlaces[sequenceByte % std::size(kFarPlaces)] : sequenceByte;
        core::ClipboardItemId id = core::clipboardItemId(item.mime, item.data);
        std::vector<uint8_t> idBytes(id.begin(), id.end());
        if (flags & 1) idBytes[0] ^= 1;
        if (flags & 2) idBytes.pop_back();
        core::Message m(core::MsgType::ClipOffer);
        m.setBytes(core::kClipTagId, idBytes);
        if (!(flags & 4)) m.setU64(core::kClipTagSequence, sequence);
        if (!(flags & 8)) m.setU64(core::kClipTagSize, announced);
        if (!(flags & 16)) m.setString(core::kClipTagMime, mime);
        deliver(peer, m);
        break;
      }
      case 1: {  // chunk
        const std::string& peer = kPeers[in.byte() % 3];
        const core::ClipboardItem& item = items()[in.byte() % items().size()];
        const uint64_t offset = in.byte() * 2u;
        const std::size_t length = in.byte() * 2u;
        const uint8_t flags = in.byte();
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < length && offset + i < item.data.size(); ++i) bytes.push_back(item.data[offset + i]);
        if ((flags & 1) && !bytes.empty()) bytes[0] ^= 0x20;
        if (flags & 2) bytes.push_back(0);
        core::ClipboardItemId id = core::clipboardItemId(item.mime, item.data);
        if (flags & 4) id[31] ^= 1;
        core::Message m(core::MsgType::ClipChunk);
        m.setBytes(core::kClipTagId, id);
        if (!(flags & 8)) m.setU64(core::kClipTagOffset, offset);
        if (!(flags & 16)) m.setBytes(core::kClipTagData, bytes);
        deliver(peer, m);
        break;
      }
      case 2: {  // raw
        const std::string& peer = kPeers[in.byte() % 3];
        const std::vector<uint8_t> raw = in.bytes(in.byte());
        if (std::optional<core::Message> m = core::Message::decode(raw)) deliver(peer, *m);
        break;
      }
      case 3: {
        const int peer = in.byte() % 3;
        sync.onPeerDisconnected(kPeers[peer]);
        sent.highestSinceLink[peer] = 0;
        break;
      }
      case 4: {
        const uint8_t flags = in.byte();
        core::ClipboardSettings s;
        s.enabled = (flags & 1) == 0;
        s.images = (flags & 2) == 0;
        s.push = (flags & 4) == 0;
        s.maxBytes = kLimits[(flags >> 3) % 5];
        sync.setSettings(s);
        ++rereads;
        if (!s.enabled) std::fill(std::begin(sent.highestSinceLink), std::end(sent.highestSinceLink), 0);
        break;
      }
      default: {  // local
        const uint8_t op = in.byte();
        const uint8_t choice = in.byte() % (items().size() + 1);
        const bool copied = choice < items().size() && (op & 4);
        if (copied) {
          clipboard.item = items()[choice];
          ++clipboard.sequence;
          ++copies;
        }
        switch (op % 3) {
          case 0: {
            uint64_t before[2] = {sent.highestSinceLink[0], sent.highestSinceLink[1]};
            sent.offers.clear();
            sync.poll();
            // A copy that can be shared goes to both online peers, above
            // all sent before, the same content again included.
            const core::ClipboardSettings now = sync.settings();
            const core::ClipboardItem& item = items()[choice % items().size()];
            const bool readable = item.mime == core::kClipboardTextMime || now.images;
            if (copied && now.enabled && now.push && readable && item.data.size() <= now.maxBytes) {
              const core::ClipboardItemId id = core::clipboardItemId(item.mime, item.data);
              for (int peer = 0; peer < 2; ++peer) {
                check(std::any_of(sent.offers.begin(), sent.offers.end(), [&](const SentCheck::Offer& o) {
                  return o.peer == peer && o.size == item.data.size() && o.sequence > before[peer] &&
                         std::equal(o.id.begin(), o.id.end(), id.begin(), id.end());
                }));
              }
            }
            break;
          }
          case 1: sync.pushTo(kPeers[(op >> 3) % 3]); break;
          default: sync.onPeerConnected(kPeers[(op >> 3) % 3]); break;
        }
        break;
      }
    }
  }
  const core::ClipboardStats stats = sync.stats();
  check(stats.received >= clipboard.writes);
  const uint64_t bound = std::max(static_cast<uint64_t>(kNowMs), highestOffered) + copies + rereads + 1;
  for (int peer = 0; peer < 3; ++peer) check(sent.highest[peer] <= bound);
  for (const SentCheck::Expect& e : sent.perPeer) check(!e.open);
  return 0;
}
