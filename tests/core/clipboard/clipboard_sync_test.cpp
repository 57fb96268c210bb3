// Clipboard synchronisation between two (or three) ClipboardSync objects
// over simulated clipboards and an in-memory wire; the test drives every
// poll, delivery and connection event itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/clipboard/images.h"
#include "tests/support/case_name.h"
#include "tests/support/clipboard/sync_net.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/crypto.h"

// Present in the sanitizer runtimes (ASan, TSan), absent from a plain build.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace zorvane::core {
namespace {

using testing::SyncNet;
using testing::SyncNode;
using test::caseName;
using testing::WireMessage;

// B's id sorts after A's, C's after both.
const std::string kA = "aaaaaaaa000000000000000000000001";
const std::string kB = "bbbbbbbb000000000000000000000002";
const std::string kC = "cccccccc000000000000000000000003";
const std::string kText(kClipboardTextMime);
const std::string kImage(kClipboardImageMime);
const std::string kIgnored = "ignored incoming item (too large or type not allowed)";
const std::string kNotSent = "not sent: clipboard item larger than the limit";

// What one item looks like on the wire from `route` ("A>B"): the offer, then
// chunks of 32768 bytes, or one empty chunk for empty data.
std::vector<std::string> itemWire(const std::string& route, uint64_t sequence, uint64_t size,
                                  const std::string& mime = kText) {
  std::vector<std::string> out{route + " ClipOffer seq " + std::to_string(sequence) + " size " +
                               std::to_string(size) + " " + mime};
  uint64_t offset = 0;
  do {
    const uint64_t length = std::min<uint64_t>(32768, size - offset);
    out.push_back(route + " ClipChunk " + std::to_string(offset) + "+" + std::to_string(length));
    offset += length;
  } while (offset < size);
  return out;
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Text of `size` bytes that differs from position to position, so that a
// chunk put in the wrong place changes the item.
std::string patternText(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

Message offer(std::vector<uint8_t> id, uint64_t sequence, uint64_t size, const std::string& mime) {
  Message m(MsgType::ClipOffer);
  m.setBytes(kClipTagId, id).setU64(kClipTagSequence, sequence).setU64(kClipTagSize, size).setString(kClipTagMime, mime);
  return m;
}

Message chunk(std::vector<uint8_t> id, uint64_t offset, std::vector<uint8_t> data) {
  Message m(MsgType::ClipChunk);
  m.setBytes(kClipTagId, id).setU64(kClipTagOffset, offset).setBytes(kClipTagData, data);
  return m;
}

std::vector<uint8_t> idOf(const std::string& mime, const std::string& data) {
  const std::vector<uint8_t> bytes(data.begin(), data.end());
  const ClipboardItemId id = clipboardItemId(mime, bytes);
  return std::vector<uint8_t>(id.begin(), id.end());
}

struct Counts {
  uint64_t sent = 0, received = 0, rejected = 0, digestMismatches = 0, stale = 0;
  std::string lastEvent;
};

void expectStats(const ClipboardSync& sync, const Counts& want, const std::string& who) {
  const ClipboardStats s = sync.stats();
  EXPECT_EQ(s.sent, want.sent) << who << " sent";
  EXPECT_EQ(s.received, want.received) << who << " received";
  EXPECT_EQ(s.rejected, want.rejected) << who << " rejected";
  EXPECT_EQ(s.digestMismatches, want.digestMismatches) << who << " digestMismatches";
  EXPECT_EQ(s.stale, want.stale) << who << " stale";
  EXPECT_EQ(s.lastEvent, want.lastEvent) << who << " lastEvent";
  // The computer an event names by its short id is the one the statistics give.
  std::string named;
  for (const std::string& id : {kA, kB, kC}) {
    if (s.lastEvent.ends_with(" " + id.substr(0, 8))) named = id;
  }
  EXPECT_EQ(s.lastPeerId, named) << who << " lastPeerId";
}

ClipboardSettings on() { return testing::syncOn(); }

ClipboardSettings limit(uint32_t maxBytes) {
  ClipboardSettings s = on();
  s.maxBytes = maxBytes;
  return s;
}

ClipboardSettings imagesOff() {
  ClipboardSettings s = on();
  s.images = false;
  return s;
}

ClipboardSettings syncOff() {
  ClipboardSettings s = on();
  s.enabled = false;
  return s;
}

ClipboardSettings pushOff() {
  ClipboardSettings s = on();
  s.push = false;
  return s;
}

// One row: A and B, connected, with "before A" and "before B" on their
// clipboards and never polled; `act` drives them. Afterwards the wire log,
// both clipboards and both sets of counts must be as given.
struct SyncCase {
  const char* name;
  ClipboardSettings settingsA;
  ClipboardSettings settingsB;
  std::function<void(SyncNet&, SyncNode& a, SyncNode& b)> act;
  std::vector<std::string> wire;
  std::string clipA;  // text on A's clipboard afterwards
  std::string clipB;  // text on B's clipboard afterwards
  Counts countsA;
  Counts countsB;
};

const std::string k100k = patternText(100000);

const std::vector<SyncCase> kCases = {
    {"text", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&) { a.copyText("hello"); a.sync->poll(); net.deliver(); },
     itemWire("A>B", 1, 5), "hello", "hello",
     {.sent = 1, .lastEvent = "sent 5 bytes to bbbbbbbb"}, {.received = 1, .lastEvent = "received 5 bytes from aaaaaaaa"}},

    {"empty text: one empty chunk, applied", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&) { a.copyText(""); a.sync->poll(); net.deliver(); },
     itemWire("A>B", 1, 0), "", "",
     {.sent = 1, .lastEvent = "sent 0 bytes to bbbbbbbb"}, {.received = 1, .lastEvent = "received 0 bytes from aaaaaaaa"}},

    {"100 KB in four chunks", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&) { a.copyText(k100k); a.sync->poll(); net.deliver(); },
     {"A>B ClipOffer seq 1 size 100000 " + kText, "A>B ClipChunk 0+32768", "A>B ClipChunk 32768+32768",
      "A>B ClipChunk 65536+32768", "A>B ClipChunk 98304+1696"},
     k100k, k100k,
     {.sent = 1, .lastEvent = "sent 100000 bytes to bbbbbbbb"},
     {.received = 1, .lastEvent = "received 100000 bytes from aaaaaaaa"}},

    {"exactly at the limit is sent", limit(1000), limit(1000),
     [](SyncNet& net, SyncNode& a, SyncNode&) { a.copyText(std::string(1000, 'x')); a.sync->poll(); net.deliver(); },
     itemWire("A>B", 1, 1000), std::string(1000, 'x'), std::string(1000, 'x'),
     {.sent = 1, .lastEvent = "sent 1000 bytes to bbbbbbbb"},
     {.received = 1, .lastEvent = "received 1000 bytes from aaaaaaaa"}},

    {"one byte over the limit is not sent", limit(1000), limit(1000),
     [](SyncNet& net, SyncNode& a, SyncNode&) { a.copyText(std::string(1001, 'x')); a.sync->poll(); net.deliver(); },
     {}, std::string(1001, 'x'), "before B",
     {.rejected = 1, .lastEvent = kNotSent}, {}},

    {"one byte over the receiver's limit is refused", limit(2000), limit(1000),
     [](SyncNet& net, SyncNode& a, SyncNode&) { a.copyText(std::string(1001, 'x')); a.sync->poll(); net.deliver(); },
     itemWire("A>B", 1, 1001), std::string(1001, 'x'), "before B",
     {.sent = 1, .lastEvent = "sent 1001 bytes to bbbbbbbb"}, {.rejected = 1, .lastEvent = kIgnored}},

    {"an image with images off is refused", on(), imagesOff(),
     [](SyncNet& net, SyncNode& a, SyncNode&) { a.copyImage(16, 16, 0x80); a.sync->poll(); net.deliver(); },
     itemWire("A>B", 1, 8 + 16 * 16 * 4, kImage), "<none>", "before B",
     {.sent = 1, .lastEvent = "sent 1032 bytes to bbbbbbbb"}, {.rejected = 1, .lastEvent = kIgnored}},

    {"a 31-byte id is ignored without counting", on(), imagesOff(),
     [](SyncNet& net, SyncNode&, SyncNode& b) {
       std::vector<uint8_t> id = idOf(kImage, "x");
       id.pop_back();
       net.inject(kA, b.id, offer(id, 1, 1, kImage));
       net.inject(kA, b.id, offer(id, 1, 1, kText));
       net.inject(kA, b.id, chunk(id, 0, {'x'}));
       net.deliver();
     },
     {}, "before A", "before B", {}, {}},

    {"an offer of 2^32 + 5 bytes is refused, not narrowed", on(), on(),
     [](SyncNet& net, SyncNode&, SyncNode& b) {
       const std::vector<uint8_t> id = idOf(kText, "12345");
       net.inject(kA, b.id, offer(id, 1, (uint64_t{1} << 32) + 5, kText));
       net.inject(kA, b.id, chunk(id, 0, {'1', '2', '3', '4', '5'}));
       net.deliver();
     },
     {}, "before A", "before B", {}, {.rejected = 1, .lastEvent = kIgnored}},

    {"a gap in the offsets drops the transfer", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&) {
       a.copyText(k100k);
       a.sync->poll();
       net.deliver([](WireMessage& m) { return testing::describe(m.message) != "ClipChunk 32768+32768"; });
     },
     itemWire("A>B", 1, 100000), k100k, "before B", {.sent = 1, .lastEvent = "sent 100000 bytes to bbbbbbbb"}, {}},

    {"altered bytes are a digest mismatch and apply nothing", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&) {
       a.copyText(k100k);
       a.sync->poll();
       net.deliver([](WireMessage& m) {
         if (testing::describe(m.message) == "ClipChunk 65536+32768") m.message.field(kClipTagData).value[100] ^= 1;
         return true;
       });
     },
     itemWire("A>B", 1, 100000), k100k, "before B",
     {.sent = 1, .lastEvent = "sent 100000 bytes to bbbbbbbb"}, {.digestMismatches = 1, .stale = 0, .lastEvent = ""}},

    // At one place the item whose id sorts higher wins everywhere (here B's);
    // B answers A's offer of the other with it, once.
    {"concurrent copies converge to the item whose id sorts higher", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b) {
       a.copyText("from A");
       b.copyText("from B");
       a.sync->poll();
       b.sync->poll();
       net.deliver();
       // Neither takes the other's (or its own) write for a new copy.
       a.sync->poll();
       b.sync->poll();
       net.deliver();
     },
     concat({itemWire("A>B", 1, 6), itemWire("B>A", 1, 6), itemWire("B>A", 1, 6)}), "from B", "from B",
     {.sent = 1, .received = 2, .lastEvent = "received 6 bytes from bbbbbbbb"},
     {.sent = 2, .stale = 1, .lastEvent = "sent 6 bytes to aaaaaaaa"}},

    {"no echo after an apply", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b) {
       a.copyText("once");
       a.sync->poll();
       net.deliver();
       b.sync->poll();
       a.sync->onPeerConnected(b.id);
       b.sync->onPeerConnected(a.id);
       a.sync->poll();
       net.deliver();
     },
     // A connect tells what is held, without its data (the side whose id
     // sorts lower speaks first); B holds the same and says nothing.
     concat({itemWire("A>B", 1, 4), {"A>B ClipOffer seq 1 size 0 " + kText}}), "once", "once",
     {.sent = 1, .lastEvent = "sent 4 bytes to bbbbbbbb"}, {.received = 1, .lastEvent = "received 4 bytes from aaaaaaaa"}},

    // A copy is what the user did: the same text copied again is the newest
    // copy once more; the peer that holds it takes its new place.
    {"the same text copied again goes out at its new place", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&) {
       a.copyText("same");
       a.sync->poll();
       a.copyText("same");
       a.sync->poll();
       net.deliver();
     },
     concat({itemWire("A>B", 1, 4), itemWire("A>B", 2, 4)}), "same", "same",
     {.sent = 2, .lastEvent = "sent 4 bytes to bbbbbbbb"}, {.received = 2, .lastEvent = "received 4 bytes from aaaaaaaa"}},

    {"a look without a change of the counter is no copy", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&) {
       a.copyText("same");
       a.sync->poll();
       ClipboardSettings s = a.sync->settings();
       s.maxBytes += 1;  // the clipboard is read again
       a.sync->setSettings(s);
       a.sync->poll();
       net.deliver();
     },
     itemWire("A>B", 1, 4), "same", "same",
     {.sent = 1, .lastEvent = "sent 4 bytes to bbbbbbbb"}, {.received = 1, .lastEvent = "received 4 bytes from aaaaaaaa"}},

    {"a later copy goes out with the next sequence", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode&) {
       a.copyText("one");
       a.sync->poll();
       a.copyText("two");
       a.sync->poll();
       net.deliver();
     },
     concat({itemWire("A>B", 1, 3), itemWire("A>B", 2, 3)}), "two", "two",
     {.sent = 2, .lastEvent = "sent 3 bytes to bbbbbbbb"}, {.received = 2, .lastEvent = "received 3 bytes from aaaaaaaa"}},

    {"a reconnect does not resend, a push to a newly controlled peer does", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b) {
       a.copyText("kept");
       a.sync->poll();
       net.deliver();
       net.disconnect(a, b);
       net.reconnect(a, b);
       net.deliver();
       a.sync->pushTo(b.id);
       net.deliver();
     },
     // A says what it holds: B holds the same item, so neither sends it.
     concat({itemWire("A>B", 1, 4), {"A>B ClipOffer seq 1 size 0 " + kText}, itemWire("A>B", 1, 4)}),
     "kept", "kept",
     {.sent = 2, .lastEvent = "sent 4 bytes to bbbbbbbb"}, {.received = 2, .lastEvent = "received 4 bytes from aaaaaaaa"}},

    {"a peer that connects later gets the current item", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b) {
       net.disconnect(a, b);
       a.copyText("waiting");
       a.sync->poll();
       net.reconnect(a, b);
       net.deliver();
     },
     // A says what it holds; B answers with what it found at start, of
     // unknown age; A's is the newer, and A sends it.
     concat({{"A>B ClipOffer seq 1 size 0 " + kText, "B>A ClipOffer seq 0 size 0 " + kText},
             itemWire("A>B", 1, 7)}),
     "waiting", "waiting",
     {.sent = 1, .lastEvent = "sent 7 bytes to bbbbbbbb"}, {.received = 1, .lastEvent = "received 7 bytes from aaaaaaaa"}},

    {"private content never leaves, nor does an older item replace it", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b) {
       a.copyText("hunter2", true);
       a.sync->poll();
       net.reconnect(a, b);
       a.sync->pushTo(b.id);
       net.deliver();
     },
     // A copy that is not shared still has its place: A says it holds
     // nothing it shares, at that place; B's item, found at its start, is
     // older, so B has nothing to answer.
     {"A>B ClipOffer seq 1 size 0 " + kText}, "<none>", "before B", {}, {}},

    {"private content copied after an item: the peer keeps the item, nothing is pushed in its place", on(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b) {
       a.copyText("public");
       a.sync->poll();
       a.copyText("hunter2", true);
       a.sync->poll();
       a.sync->pushTo(b.id);
       net.deliver();
     },
     itemWire("A>B", 1, 6), "<none>", "public",
     {.sent = 1, .lastEvent = "sent 6 bytes to bbbbbbbb"}, {.received = 1, .lastEvent = "received 6 bytes from aaaaaaaa"}},

    {"sync off sends and accepts nothing", syncOff(), syncOff(),
     [](SyncNet& net, SyncNode& a, SyncNode& b) {
       a.copyText("quiet");
       a.sync->poll();
       a.sync->onPeerConnected(b.id);
       a.sync->pushTo(b.id);
       net.inject(kA, b.id, offer(idOf(kText, "x"), 1, 1, kText));
       net.inject(kA, b.id, chunk(idOf(kText, "x"), 0, {'x'}));
       net.deliver();
     },
     {}, "quiet", "before B", {}, {}},

    {"push off: local copies stay here, focus still pushes", pushOff(), on(),
     [](SyncNet& net, SyncNode& a, SyncNode& b) {
       a.copyText("held");
       a.sync->poll();
       a.sync->onPeerConnected(b.id);
       net.deliver();
       a.sync->pushTo(b.id);
       net.deliver();
     },
     itemWire("A>B", 1, 4), "held", "held",
     {.sent = 1, .lastEvent = "sent 4 bytes to bbbbbbbb"}, {.received = 1, .lastEvent = "received 4 bytes from aaaaaaaa"}},

    {"an older item is stale and answered with the newer one", on(), on(),
     [](SyncNet& net, SyncNode&, SyncNode& b) {
       b.copyText("b1");
       b.sync->poll();
       b.copyText("b2");
       b.sync->poll();  // B's item is at sequence 2 now
       net.deliver();   // A takes both
       net.inject(kA, b.id, offer(idOf(kText, "old"), 1, 3, kText));
       net.inject(kA, b.id, chunk(idOf(kText, "old"), 0, {'o', 'l', 'd'}));
       net.deliver();
     },
     concat({itemWire("B>A", 1, 2), itemWire("B>A", 2, 2), itemWire("B>A", 2, 2)}), "b2", "b2",
     {.received = 3, .lastEvent = "received 2 bytes from bbbbbbbb"},
     {.sent = 3, .stale = 1, .lastEvent = "sent 2 bytes to aaaaaaaa"}},
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncTable : public ::testing::TestWithParam<SyncCase> {};

TEST_P(ClipboardSyncTable, Case) {
  const SyncCase& c = GetParam();
  SyncNet net;
  SyncNode& a = net.add(kA, c.settingsA, "before A");
  SyncNode& b = net.add(kB, c.settingsB, "before B");
  net.connect(a, b);
  c.act(net, a, b);
  EXPECT_EQ(net.log(), c.wire);
  EXPECT_EQ(a.clipboardText(), c.clipA);
  EXPECT_EQ(b.clipboardText(), c.clipB);
  expectStats(*a.sync, c.countsA, "A");
  expectStats(*b.sync, c.countsB, "B");
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SyncCase>& row) { return caseName(row.param.name); });

}  // namespace
}  // namespace zorvane::core

namespace zorvane::core {
namespace {

TEST(ClipboardSyncItemId, IsBlake2bOfTypeZeroByteAndData) {
  const std::string data = "hello";
  std::vector<uint8_t> joined(kText.begin(), kText.end());
  joined.push_back(0);
  joined.insert(joined.end(), data.begin(), data.end());
  const auto expected = blake2b256(joined);
  const ClipboardItemId id = clipboardItemId(kText, std::vector<uint8_t>(data.begin(), data.end()));
  EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.end()), std::vector<uint8_t>(expected.begin(), expected.end()));
  // The zero byte keeps type and data apart: moving a byte across the
  // boundary gives another id.
  EXPECT_NE(clipboardItemId("ab", std::vector<uint8_t>{'c'}), clipboardItemId("a", std::vector<uint8_t>{'b', 'c'}));
  EXPECT_NE(clipboardItemId(kText, {}), clipboardItemId(kImage, {}));
}

TEST(ClipboardSyncWire, OfferAndChunkCarryTheirFieldsInOrder) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  net.connect(a, b);
  const std::string text = patternText(40000);
  a.copyText(text);
  a.sync->poll();
  const std::vector<WireMessage> sent = net.deliver();
  ASSERT_EQ(sent.size(), 3u);
  auto tags = [](const Message& m) {
    std::vector<uint16_t> out;
    for (const MessageField& f : m.fields) out.push_back(f.tag);
    return out;
  };
  const std::vector<uint8_t> id = idOf(kText, text);
  EXPECT_EQ(sent[0].message.type, MsgType::ClipOffer);
  EXPECT_EQ(tags(sent[0].message), (std::vector<uint16_t>{40, 41, 42, 45}));
  EXPECT_EQ(*sent[0].message.getBytes(40), id);
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].message.type, MsgType::ClipChunk);
    EXPECT_EQ(tags(sent[i].message), (std::vector<uint16_t>{40, 43, 44}));
    EXPECT_EQ(*sent[i].message.getBytes(40), id);
  }
  // The chunks put together are the item, byte for byte.
  std::string joined;
  for (std::size_t i = 1; i < sent.size(); ++i) {
    const std::vector<uint8_t>& data = *sent[i].message.getBytes(44);
    joined.append(data.begin(), data.end());
  }
  EXPECT_EQ(joined, text);
  // Every message fits one frame of the peer link.
  for (const WireMessage& m : sent) EXPECT_LT(m.message.encode().size(), 65535u - 16u);
}

// B receives what a test sends it as A; each row is one sequence of
// messages (and events) and what B ends with.
struct ReceiveCase {
  const char* name;
  std::function<void(SyncNet&, SyncNode& b)> act;
  std::string clipB;
  Counts countsB;
};

const std::string kWord = "abcdefgh";
const std::vector<uint8_t> kWordId = idOf(kText, kWord);
std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
const Counts kGotWord{.received = 1, .lastEvent = "received 8 bytes from aaaaaaaa"};

const std::vector<ReceiveCase> kReceiveCases = {
    {"in two chunks",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf("abc")));
       net.inject(kA, b.id, chunk(kWordId, 3, bytesOf("defgh")));
     },
     kWord, kGotWord},
    {"a chunk of another item is ignored, the transfer goes on",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       net.inject(kA, b.id, chunk(idOf(kText, "other"), 0, bytesOf("abc")));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf(kWord)));
     },
     kWord, kGotWord},
    {"a chunk without data is ignored, the transfer goes on",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       Message noData(MsgType::ClipChunk);
       noData.setBytes(kClipTagId, kWordId).setU64(kClipTagOffset, 0);
       net.inject(kA, b.id, noData);
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf(kWord)));
     },
     kWord, kGotWord},
    {"a chunk without an offset drops the transfer",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       Message noOffset(MsgType::ClipChunk);
       noOffset.setBytes(kClipTagId, kWordId).setBytes(kClipTagData, bytesOf("abc"));
       net.inject(kA, b.id, noOffset);
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf(kWord)));
     },
     "before B", {}},
    {"a repeated chunk drops the transfer",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf("abcd")));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf("abcd")));
       net.inject(kA, b.id, chunk(kWordId, 4, bytesOf("efgh")));
     },
     "before B", {}},
    {"a chunk past the announced size drops the transfer",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf(kWord + "!")));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf(kWord)));
     },
     "before B", {}},
    {"a chunk before any offer is ignored",
     [](SyncNet& net, SyncNode& b) { net.inject(kA, b.id, chunk(kWordId, 0, bytesOf(kWord))); }, "before B", {}},
    {"a new offer replaces the transfer",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(idOf(kText, "first!!!"), 1, 8, kText));
       net.inject(kA, b.id, chunk(idOf(kText, "first!!!"), 0, bytesOf("firs")));
       net.inject(kA, b.id, offer(kWordId, 2, 8, kText));
       net.inject(kA, b.id, chunk(idOf(kText, "first!!!"), 4, bytesOf("t!!!")));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf(kWord)));
     },
     kWord, kGotWord},
    {"a refused offer drops the transfer under way",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf("abcd")));
       net.inject(kA, b.id, offer(kWordId, 1, 8, "text/html"));
       net.inject(kA, b.id, chunk(kWordId, 4, bytesOf("efgh")));
     },
     "before B", {.rejected = 1, .lastEvent = kIgnored}},
    {"a disconnect drops the transfer",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf("abcd")));
       net.deliver();
       b.sync->onPeerDisconnected(kA);
       net.inject(kA, b.id, chunk(kWordId, 4, bytesOf("efgh")));
     },
     "before B", {}},
    {"transfers of two peers do not mix",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, kText));
       net.inject(kC, b.id, offer(idOf(kText, "12345678"), 1, 8, kText));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf("abcd")));
       net.inject(kC, b.id, chunk(idOf(kText, "12345678"), 0, bytesOf("1234")));
       net.inject(kA, b.id, chunk(kWordId, 4, bytesOf("efgh")));
       net.inject(kC, b.id, chunk(idOf(kText, "12345678"), 4, bytesOf("5678")));
     },
     "12345678", {.received = 2, .lastEvent = "received 8 bytes from cccccccc"}},
    {"an unknown type is refused",
     [](SyncNet& net, SyncNode& b) {
       net.inject(kA, b.id, offer(kWordId, 1, 8, "application/octet-stream"));
       net.inject(kA, b.id, chunk(kWordId, 0, bytesOf(kWord)));
     },
     "before B", {.rejected = 1, .lastEvent = kIgnored}},
    // As C: at sequence 0 and size 0 with the empty text's id the offer says
    // C holds nothing; its chunk, an empty item at 0, ties with what B found
    // at its start (of unknown age, also at 0), and the items' ids settle it
    // as every computer would: B keeps its own, and answers with it.
    {"an offer without size or sequence is an empty item at sequence 0",
     [](SyncNet& net, SyncNode& b) {
       Message bare(MsgType::ClipOffer);
       bare.setBytes(kClipTagId, idOf(kText, "")).setString(kClipTagMime, kText);
       net.inject(kC, b.id, bare);
       net.inject(kC, b.id, chunk(idOf(kText, ""), 0, {}));
     },
     "before B", {.sent = 1, .stale = 1, .lastEvent = "sent 8 bytes to cccccccc"}},
    {"ClipAck and other types change nothing",
     [](SyncNet& net, SyncNode& b) {
       Message ack(MsgType::ClipAck);
       ack.setBytes(kClipTagId, kWordId);
       net.inject(kA, b.id, ack);
       net.inject(kA, b.id, Message(MsgType::Status));
       Message wrongType = chunk(kWordId, 0, bytesOf(kWord));
       wrongType.type = MsgType::Key;
       net.inject(kA, b.id, wrongType);
     },
     "before B", {}},
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class ClipboardSyncReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ClipboardSyncReceive, Case) {
  const ReceiveCase& c = GetParam();
  SyncNet net;
  net.add(kA);
  net.add(kC);
  SyncNode& b = net.add(kB, on(), "before B");
  c.act(net, b);
  net.deliver();
  EXPECT_EQ(b.clipboardText(), c.clipB);
  expectStats(*b.sync, c.countsB, "B");
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardSyncReceive, ::testing::ValuesIn(kReceiveCases),
                         [](const ::testing::TestParamInfo<ReceiveCase>& row) { return caseName(row.param.name); });

TEST(ClipboardSyncReceiveLimits, HugeOffersReserveNothing) {
  if (__sanitizer_get_current_allocated_bytes == nullptr) {
    GTEST_SKIP() << "needs the allocation counter of a sanitizer runtime (presets test, tsan)";
  }
  SyncNet net;
  SyncNode& b = net.add(kB);
  const uint64_t sizes[] = {uint64_t{UINT32_MAX}, (uint64_t{1} << 32) + 5, UINT64_MAX, uint64_t{1048577}};
  for (const uint64_t size : sizes) {
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    b.sync->onMessage(kA, offer(kWordId, 1, size, kText));
    const std::size_t after = __sanitizer_get_current_allocated_bytes();
    EXPECT_LT(after, before + 64 * 1024) << "offer of " << size << " bytes";
  }
  EXPECT_EQ(b.sync->stats().rejected, 4u);
}

TEST(ClipboardSyncPush, FocusAndAConnectForwardAnotherPeersItem) {
  for (const bool connect : {false, true}) {
    SCOPED_TRACE(connect ? "C connects to A" : "A hands keyboard focus to C");
    SyncNet net;
    SyncNode& a = net.add(kA);
    SyncNode& b = net.add(kB);
    SyncNode& c = net.add(kC, on(), "before C");
    net.connect(a, b);
    b.clockMs = 1000;
    b.copyText("from B");
    b.sync->poll();
    net.deliver();
    ASSERT_EQ(a.clipboardText(), "from B");
    // Either way C gets B's item from A, which holds it: on focus at once;
    // on connect as the newer of what the two say they hold.
    if (connect) {
      net.reconnect(a, c);
    } else {
      net.connect(a, c);
      a.sync->pushTo(c.id);
    }
    net.deliver();
    EXPECT_EQ(c.clipboardText(), "from B");
    EXPECT_EQ(c.sync->stats().lastEvent, "received 6 bytes from aaaaaaaa");
  }
}

// A clipboard that records how it is read.
class RecordingClipboard final : public IClipboard {
 public:
  std::optional<ClipboardItem> read(bool allowImages, uint64_t maxImageBytes) override {
    reads.push_back({allowImages, maxImageBytes});
    return item;
  }
  bool write(const ClipboardItem& written) override {
    item = written;
    ++sequence;
    return true;
  }
  uint64_t sequenceNumber() override { return sequence; }
  std::string backendName() override { return "recording"; }

  struct Read {
    bool allowImages;
    uint64_t maxImageBytes;
    bool operator==(const Read&) const = default;
  };
  std::optional<ClipboardItem> item;
  uint64_t sequence = 7;
  std::vector<Read> reads;
};

TEST(ClipboardSyncLocalRead, BoundedByTheSyncLimitAndOnlyWhenTheCounterMoved) {
  RecordingClipboard clip;
  ClipboardSync sync(&clip, kA, {}, limit(5000));
  using Read = RecordingClipboard::Read;

  // Nothing read yet: every poll tries until something is there.
  sync.poll();
  sync.poll();
  EXPECT_EQ(clip.reads, (std::vector<Read>{{true, 5000}, {true, 5000}}));

  clip.item = testing::textItem("x");
  sync.poll();
  sync.poll();  // same counter, an item held: no read
  EXPECT_EQ(clip.reads.size(), 3u);
  ++clip.sequence;
  sync.poll();
  EXPECT_EQ(clip.reads.size(), 4u);

  // New bounds mean a new read even though the counter stood still.
  ClipboardSettings s = sync.settings();
  s.images = false;
  s.maxBytes = 700;
  sync.setSettings(s);
  sync.poll();
  sync.poll();
  EXPECT_EQ(clip.reads.size(), 5u);
  EXPECT_EQ(clip.reads.back(), (Read{false, 700}));
  // Switching push only does not.
  s.push = false;
  sync.setSettings(s);
  sync.poll();
  EXPECT_EQ(clip.reads.size(), 5u);
}

// The user copies the moment the program has placed a received item: that
// copy is the newest and reaches the peer; the program's own write is not
// sent back.
TEST(ClipboardSyncLocalRead, ACopyRightAfterTheProgramPlacedAReceivedItemIsSent) {
  for (const bool tellsCopyTime : {true, false}) {
    SCOPED_TRACE(tellsCopyTime ? "the clipboard tells copy times" : "no copy times");
    SyncNet net;
    SyncNode& a = net.add(kA, testing::syncOn(), {}, tellsCopyTime);
    SyncNode& b = net.add(kB, testing::syncOn(), {}, tellsCopyTime);
    net.connect(a, b);
    a.clockMs = 5000;
    b.clockMs = 5000;
    a.afterWrite = [&a] {
      a.afterWrite = nullptr;
      a.clockMs = 5001;
      a.copyText("copied on A right after");
    };
    b.copyText("from B");
    b.sync->poll();
    net.deliver();
    EXPECT_EQ(a.clipboardText(), "copied on A right after");
    a.sync->poll();
    net.deliver();
    b.sync->poll();
    net.deliver();
    EXPECT_EQ(b.clipboardText(), "copied on A right after");
    EXPECT_EQ(a.clipboardText(), "copied on A right after");
  }
}

TEST(ClipboardSyncLocalRead, ImageOverTheLimitIsNotReadUntilTheLimitAllowsIt) {
  SyncNet net;
  SyncNode& a = net.add(kA, limit(1000));
  SyncNode& b = net.add(kB, limit(4096));
  net.connect(a, b);
  a.copyText("small");
  a.sync->poll();
  net.deliver();
  ASSERT_EQ(b.clipboardText(), "small");

  // 16 x 16 pixels make an item of 1032 bytes: past A's limit, it is
  // neither converted nor sent, and the text stays A's current item.
  a.copyImage(16, 16, 0x40);
  a.sync->poll();
  EXPECT_EQ(net.pending(), 0u);
  EXPECT_EQ(a.sync->stats().sent, 1u);

  // Raising the limit takes the image up at the next poll, without a copy.
  ClipboardSettings s = a.sync->settings();
  s.maxBytes = 4096;
  a.sync->setSettings(s);
  a.sync->poll();
  net.deliver();
  const std::optional<ClipboardItem> atB = b.clipboardItem();
  ASSERT_TRUE(atB.has_value());
  EXPECT_EQ(atB->mime, kImage);
  EXPECT_EQ(atB->data.size(), 1032u);
  EXPECT_EQ(*atB, *a.clipboardItem());
  EXPECT_EQ(b.sync->stats().lastEvent, "received 1032 bytes from aaaaaaaa");
}

TEST(ClipboardSyncEdges, WithoutClipboardOrSendCallbackNothingBreaks) {
  // No clipboard: nothing to read or write, items from peers still count.
  ClipboardSync bare(nullptr, kB, {}, on());
  bare.poll();
  bare.pushTo(kA);
  bare.onPeerConnected(kA);
  bare.onMessage(kA, offer(kWordId, 1, 8, kText));
  bare.onMessage(kA, chunk(kWordId, 0, bytesOf(kWord)));
  EXPECT_EQ(bare.stats().received, 1u);

  // No send callback: nothing counts as sent.
  RecordingClipboard clip;
  clip.item = testing::textItem("x");
  ClipboardSyncCallbacks onlyPeers;
  onlyPeers.onlinePeers = [] { return std::vector<std::string>{kB}; };
  ClipboardSync mute(&clip, kA, onlyPeers, on());
  mute.poll();
  mute.pushTo(kB);
  EXPECT_EQ(mute.stats().sent, 0u);
  EXPECT_EQ(mute.stats().lastEvent, "");
}

TEST(ClipboardSyncEdges, OneSendPerOnlinePeerInListOrder) {
  SyncNet net;
  SyncNode& a = net.add(kA);
  SyncNode& b = net.add(kB);
  SyncNode& c = net.add(kC);
  net.connect(a, c);
  net.connect(a, b);
  a.copyText("all");
  a.sync->poll();
  net.deliver();
  EXPECT_EQ(net.log(), concat({itemWire("A>C", 1, 3), itemWire("A>B", 1, 3)}));
  EXPECT_EQ(b.clipboardText(), "all");
  EXPECT_EQ(c.clipboardText(), "all");
  EXPECT_EQ(a.sync->stats().sent, 2u);
  EXPECT_EQ(a.sync->stats().lastEvent, "sent 3 bytes to bbbbbbbb");
}

}  // namespace
}  // namespace zorvane::core
