/*
 * Checks the binary codec of Message against hand-built byte vectors. The wire form is a header of
 * one type byte and a big-endian 32-bit id, then fields in stored order. Each field is a 2-byte
 * big-endian tag, a 4-byte big-endian length and that many value bytes. Messages are built through
 * the chained setters, encoded, then decoded again or compared byte for byte. decode and
 * decodeInto get truncated, oversized and duplicated inputs to pin which ones are refused, and the
 * getters' rules for lengths, duplicates and missing tags are fixed. The last two tests pin the
 * type-code names and the priority set.
 */
#include "zorvane/core/message.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::core {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins byte vectors in the order given, so an expected wire form can be written as the header
// plus one brace list per field.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// type Key, id 0x01020304
const Bytes kHeader = {0x30, 0x01, 0x02, 0x03, 0x04};

// Walks the wire form without the decoder, so the decoder is not checked
// against itself.
std::vector<uint16_t> wireTags(const Bytes& wire) {
  // Collects each field's tag in wire order. Overlapping fields or a lost tag would show up as a
  // different list.
  std::vector<uint16_t> tags;
  std::size_t pos = Message::kHeaderSize;
  // Only a complete 6-byte field header is read. A shorter tail leaves pos short of wire.size(),
  // and the check after the loop then fails.
  while (pos + 6 <= wire.size()) {
    tags.push_back(static_cast<uint16_t>((wire[pos] << 8) | wire[pos + 1]));
    // The length is big-endian: bytes 0,0,0,2 give 2, so pos moves 6 + 2 = 8 bytes to the next
    // field.
    const std::size_t len = (std::size_t{wire[pos + 2]} << 24) | (std::size_t{wire[pos + 3]} << 16) |
                            (std::size_t{wire[pos + 4]} << 8) | wire[pos + 5];
    pos += 6 + len;
  }
  EXPECT_EQ(pos, wire.size()) << "wire form does not end on a field boundary";
  return tags;
}

// 0x7F is the Error code, as the names test confirms, so the default encodes to that byte and four
// zero id bytes.
TEST(MessageTest, DefaultMessageIsErrorWithIdZeroAndNoFields) {
  Message m;
  EXPECT_EQ(m.type, MsgType::Error);
  EXPECT_EQ(m.id, 0u);
  EXPECT_TRUE(m.fields.empty());
  EXPECT_EQ(m.encode(), (Bytes{0x7F, 0, 0, 0, 0}));
}

// Tag 31 becomes 0x00,31. Each length is four big-endian bytes, and the u64 is written most
// significant byte first. An empty value under tag 0x1234 leaves a field header with length 0 and
// no value bytes.
TEST(MessageTest, EncodeWritesTypeIdAndFieldsBigEndianInOrder) {
  Message m(MsgType::Key, 0x01020304);
  m.setU64(31, 0x0102030405060708ull).setString(2, "ab").setBytes(0x1234, Bytes{});
  const Bytes expected = concat({kHeader,
                                 {0x00, 31, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8},
                                 {0x00, 2, 0, 0, 0, 2, 'a', 'b'},
                                 {0x12, 0x34, 0, 0, 0, 0}});
  EXPECT_EQ(m.encode(), expected);
}

// fieldCount is only compared for cases that decode successfully.
struct DecodeCase {
  const char* name;
  Bytes bytes;
  bool ok;
  std::size_t fieldCount = 0;
};

TEST(MessageTest, DecodeAcceptsAndRejectsAsTheWireFormDemands) {
  // A bare header is valid. A leftover shorter than a 6-byte field header, or a length reaching
  // past the end, refuses the whole input. The lengths 0xFFFFFFFF and 0x80000000 check that a huge
  // length is refused and does not wrap the position around.
  const std::vector<DecodeCase> cases = {
      {"empty input", {}, false},
      {"4 bytes: short header", {0x30, 0, 0, 0}, false},
      {"5 bytes: no fields", kHeader, true, 0},
      {"5 + 1 bytes: partial field header", concat({kHeader, {0x00}}), false},
      {"5 + 5 bytes: partial field header", concat({kHeader, {0, 1, 0, 0, 0}}), false},
      {"field header only, length 0: empty value", concat({kHeader, {0, 1, 0, 0, 0, 0}}), true, 1},
      {"length one byte past the end", concat({kHeader, {0, 1, 0, 0, 0, 3, 'a', 'b'}}), false},
      {"length exactly to the end", concat({kHeader, {0, 1, 0, 0, 0, 2, 'a', 'b'}}), true, 1},
      {"length 0xFFFFFFFF", concat({kHeader, {0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}}), false},
      {"length 0x80000000", concat({kHeader, {0, 1, 0x80, 0, 0, 0, 'a'}}), false},
      {"good field then 3 stray bytes", concat({kHeader, {0, 1, 0, 0, 0, 1, 'a', 0, 2, 0}}), false},
      {"good field then a truncated one",
       concat({kHeader, {0, 1, 0, 0, 0, 1, 'a', 0, 2, 0, 0, 0, 9, 'b'}}), false},
      {"two good fields", concat({kHeader, {0, 1, 0, 0, 0, 1, 'a', 0, 2, 0, 0, 0, 0}}), true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Message::decode(c.bytes);
    // ASSERT rather than EXPECT, so a case that wrongly fails stops before m is dereferenced.
    ASSERT_EQ(m.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(m->type, MsgType::Key);
      EXPECT_EQ(m->id, 0x01020304u);
      EXPECT_EQ(m->fields.size(), c.fieldCount);
    }
  }
}

TEST(MessageTest, EveryTruncationFailsExceptAtFieldBoundaries) {
  Message m(MsgType::Hello, 7);
  m.setString(1, "1").setString(3, "desk").setU64(6, 47803);
  const Bytes wire = m.encode();
  // Cutting exactly after a field leaves a shorter valid message.
  const std::vector<std::size_t> boundaries = {5, 5 + 6 + 1, 5 + 6 + 1 + 6 + 4, wire.size()};
  // n runs up to and including the full length. Every length not in boundaries ends inside a field
  // header or value and must be refused.
  for (std::size_t n = 0; n <= wire.size(); ++n) {
    SCOPED_TRACE(n);
    // The span views only the first n bytes of the same buffer, so any read past n would be a read
    // the decoder must not make.
    auto d = Message::decode(std::span(wire.data(), n));
    const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
    ASSERT_EQ(d.has_value(), atBoundary);
    if (d) {
      ASSERT_LE(d->fields.size(), m.fields.size());
      // An accepted prefix must hold the leading fields unchanged and in order.
      for (std::size_t i = 0; i < d->fields.size(); ++i) EXPECT_EQ(d->fields[i], m.fields[i]);
    }
  }
}

TEST(MessageTest, DecodeKeepsAnyTypeCode) {
  // 0x06 has no name in the type table, yet its byte is kept. An all-ones id decodes to
  // 0xFFFFFFFF, so it is read as unsigned.
  for (int code : {0x00, 0x06, 0x7E, 0x80, 0xAB, 0xFF}) {
    auto m = Message::decode(Bytes{static_cast<uint8_t>(code), 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(m) << code;
    EXPECT_EQ(static_cast<int>(m->type), code);
    EXPECT_EQ(m->id, 0xFFFFFFFFu);
  }
}

TEST(MessageTest, DuplicateTagsSurviveDecodingAndGettersReadTheFirst) {
  const Bytes eight2 = {0, 0, 0, 0, 0, 0, 0, 2};
  struct Case {
    const char* name;
    Bytes first;
    std::optional<uint64_t> u64;
    std::optional<bool> boolean;
  };
  const std::vector<Case> cases = {
      {"first 8 bytes wins over second", {0, 0, 0, 0, 0, 0, 0, 1}, 1, true},
      {"first zero is false though second is not", {0, 0, 0, 0, 0, 0, 0, 0}, 0, false},
      {"first 4 bytes: nothing, second not considered", {0, 0, 0, 1}, std::nullopt, std::nullopt},
      {"first empty: nothing", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wire = kHeader;
    // Two fields both tagged 9: c.first, then eight2. Only the last length byte is set because
    // both values are shorter than 256 bytes.
    for (const Bytes* v : {&c.first, &eight2}) {
      Bytes h = {0, 9, 0, 0, 0, static_cast<uint8_t>(v->size())};
      wire.insert(wire.end(), h.begin(), h.end());
      wire.insert(wire.end(), v->begin(), v->end());
    }
    auto m = Message::decode(wire);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->fields.size(), 2u);
    EXPECT_EQ(m->fields[0].value, c.first);
    EXPECT_EQ(m->fields[1].value, eight2);
    // Getters look only at the first field with the tag. A 4-byte or empty first field gives
    // nullopt even though the second field holds a valid 8-byte value.
    EXPECT_EQ(m->getU64(9), c.u64);
    EXPECT_EQ(m->getBool(9), c.boolean);
    ASSERT_NE(m->getBytes(9), nullptr);
    EXPECT_EQ(*m->getBytes(9), c.first);
    EXPECT_EQ(m->findField(9), &m->fields[0]);
    // getString returns the first value's raw bytes as text, whatever their content.
    EXPECT_EQ(m->getString(9), std::string(c.first.begin(), c.first.end()));
    // Re-encoding keeps both, in order.
    EXPECT_EQ(m->encode(), wire);
  }
}

TEST(MessageTest, IntegerAccessorsRejectFieldsOfTheWrongLength) {
  // Lengths on both sides of 8 (7 and 9), and 16, are all refused. Only exactly 8 bytes reads as
  // an integer.
  for (std::size_t len : {0u, 1u, 4u, 7u, 9u, 16u}) {
    SCOPED_TRACE(len);
    Message m;
    m.setBytes(5, Bytes(len, 0x01));
    EXPECT_FALSE(m.getU64(5));
    EXPECT_FALSE(m.getBool(5));
    // The raw bytes are still there for a caller that wants them.
    ASSERT_NE(m.getBytes(5), nullptr);
    EXPECT_EQ(m.getBytes(5)->size(), len);
  }
  Message m;
  m.setBytes(5, Bytes(8, 0x01));
  // Eight 0x01 bytes read big-endian give 0x0101010101010101.
  EXPECT_EQ(m.getU64(5), 0x0101010101010101ull);
}

TEST(MessageTest, MissingFieldGivesNullAndEmpty) {
  Message m(MsgType::Status);
  m.setString(1, "x");
  // Pointer-returning lookups give nullptr for an absent tag, and the optional-returning getters
  // give nullopt.
  EXPECT_EQ(m.findField(2), nullptr);
  EXPECT_EQ(m.getBytes(2), nullptr);
  EXPECT_FALSE(m.getString(2));
  EXPECT_FALSE(m.getU64(2));
  EXPECT_FALSE(m.getBool(2));
  EXPECT_EQ(m.fields.size(), 1u) << "getters must not add fields";
}

// setI64 stores the two's-complement bit pattern big-endian. getU64 therefore reads -1 as all
// ones, and casting back to int64_t restores the original value.
TEST(MessageTest, SignedSetterStoresTwosComplement) {
  struct Case {
    int64_t value;
    Bytes wire;
    uint64_t asU64;
  };
  const std::vector<Case> cases = {
      {-1, Bytes(8, 0xFF), std::numeric_limits<uint64_t>::max()},
      {-2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFFFFFFFFFEull},
      {-256, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0xFFFFFFFFFFFFFF00ull},
      {std::numeric_limits<int64_t>::min(), {0x80, 0, 0, 0, 0, 0, 0, 0}, 0x8000000000000000ull},
      {std::numeric_limits<int64_t>::max(), {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFFFFFFFFFFull},
      {0, Bytes(8, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Message m;
    m.setI64(4, c.value);
    ASSERT_NE(m.getBytes(4), nullptr);
    EXPECT_EQ(*m.getBytes(4), c.wire);
    EXPECT_EQ(m.getU64(4), c.asU64);
    EXPECT_EQ(static_cast<int64_t>(*m.getU64(4)), c.value);
    // getBool is true for any non-zero pattern, negatives included.
    EXPECT_EQ(m.getBool(4), c.value != 0);
  }
}

TEST(MessageTest, AnyNonZeroValueReadsAsTrue) {
  // 0x0100000000000000 sets only the top byte, so getBool must test all 8 bytes, not just the low
  // one.
  for (uint64_t v : {1ull, 2ull, 0x100ull, 0x0100000000000000ull, ~0ull}) {
    Message m;
    m.setU64(1, v);
    EXPECT_EQ(m.getBool(1), true) << v;
  }
}

TEST(MessageTest, SettingATagTwiceKeepsOneFieldInItsFirstPlace) {
  Message m(MsgType::Status);
  // The second setString(3, ...) replaces the value in place. The size stays 2, and tag 3 still
  // goes on the wire before tag 1.
  m.setString(3, "first").setU64(1, 5).setString(3, "second");
  ASSERT_EQ(m.fields.size(), 2u);
  EXPECT_EQ(m.fields[0].tag, 3);
  EXPECT_EQ(m.getString(3), "second");
  EXPECT_EQ(wireTags(m.encode()), (std::vector<uint16_t>{3, 1}));
  auto d = Message::decode(m.encode());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->getString(3), "second");
}

// field(tag) returns the existing field for a tag, or appends an empty one at the end when the tag
// is absent.
TEST(MessageTest, FieldAppendsAnEmptyValueOnlyWhenTheTagIsMissing) {
  Message m;
  m.setString(1, "a");
  EXPECT_EQ(&m.field(1), &m.fields[0]);
  MessageField& added = m.field(2);
  EXPECT_EQ(added.tag, 2);
  EXPECT_TRUE(added.value.empty());
  ASSERT_EQ(m.fields.size(), 2u);
  EXPECT_EQ(m.fields[1].tag, 2);
}

// A value copied from the same message must survive the field list growing
// and a field being assigned from itself.
TEST(MessageTest, SettingFromAnotherFieldOfTheSameMessageCopiesSafely) {
  Message m;
  m.setString(1, "payload");
  // Each call passes a reference into the previous field's value while setBytes appends a new
  // field. The appends can reallocate fields, so the value must be copied before the list grows.
  for (uint16_t tag = 2; tag < 40; ++tag) m.setBytes(tag, *m.getBytes(static_cast<uint16_t>(tag - 1)));
  // The source and target are the same field here.
  m.setBytes(1, *m.getBytes(1));
  for (uint16_t tag = 1; tag < 40; ++tag) EXPECT_EQ(m.getString(tag), "payload") << tag;
}

// Built through the public setters, as the sending code builds them.
std::vector<std::pair<const char*, Message>> sampleMessages() {
  std::vector<std::pair<const char*, Message>> out;
  out.emplace_back("default", Message{});
  {
    Message m(MsgType::Hello);
    m.setString(1, "1").setString(3, "Büro PC").setU64(5, 1).setU64(6, 47803).setString(7, "windows").setString(4, "0.0.1");
    out.emplace_back("Hello", m);
  }
  {
    Message m(MsgType::Key);
    m.setU64(30, 7).setU64(31, 0x04).setU64(32, 1).setU64(15, 42);
    out.emplace_back("Key", m);
  }
  {
    Message m(MsgType::Pointer);
    m.setI64(1, -120).setI64(2, 35).setU64(15, 3).setI64(3, std::numeric_limits<int64_t>::min());
    out.emplace_back("Pointer with negative values", m);
  }
  {
    Message m(MsgType::ClipChunk, 0xFFFFFFFF);
    Bytes data(32768);
    // i * 31 truncated to a byte gives a varying pattern, so shifted or swapped bytes change the
    // result.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
    m.setBytes(40, Bytes(32, 0xAB)).setU64(43, 65536).setBytes(44, data);
    out.emplace_back("ClipChunk, max id", m);
  }
  {
    Message m(static_cast<MsgType>(0xEE), 1);
    // The explicit length 3 keeps the NUL. Without it the string would end after 'a'.
    m.setBytes(0, Bytes{}).setBytes(0xFFFF, Bytes{0}).setString(2, std::string("a\0b", 3));
    out.emplace_back("unknown type, extreme tags, empty and NUL values", m);
  }
  return out;
}

TEST(MessageTest, EveryMessageBuiltBySettersRoundTrips) {
  // Both directions must hold: decode(encode(m)) equals m, and re-encoding the decoded message
  // gives identical bytes.
  for (const auto& [name, m] : sampleMessages()) {
    SCOPED_TRACE(name);
    const Bytes wire = m.encode();
    auto d = Message::decode(wire);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, m);
    EXPECT_EQ(d->encode(), wire);
  }
}

TEST(MessageTest, DecodingIntoOneRecordGivesWhatDecodeGivesWhateverCameBefore) {
  Message big(MsgType::ClipChunk, 9);
  big.setBytes(44, Bytes(60000, 0xAB)).setU64(1, 2);
  Message key(MsgType::Key);
  key.setU64(1, 0x41).setU64(2, 1).setU64(15, 7);
  Message dup(MsgType::Status);
  // Pushed onto fields directly, because a setter would replace the first tag-5 field rather than
  // add a second.
  dup.fields.push_back({5, Bytes{1}});
  dup.fields.push_back({5, Bytes{2, 3}});
  const Message empty(MsgType::Ping);
  // Each case follows the one before in the same record, so what the last one
  // left behind (more fields, larger values) must not show through.
  const std::vector<Bytes> sequence = {big.encode(), key.encode(), empty.encode(), dup.encode(),
                                       big.encode(), concat({kHeader, {0x00, 0x01, 0x00, 0x00}}),  // truncated
                                       key.encode()};
  Message record;
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    // A fresh decode gives the reference result for each input, independent of the record's
    // earlier contents.
    const std::optional<Message> expected = Message::decode(sequence[i]);
    const bool ok = Message::decodeInto(sequence[i], record);
    ASSERT_EQ(ok, expected.has_value()) << i;
    if (ok) {
      EXPECT_EQ(record, *expected) << i;
    } else {
      EXPECT_EQ(record, Message()) << "a refused input leaves an empty Error message";
    }
  }
}

TEST(MessageTest, AReusedRecordKeepsBoundedStorageWhateverTheFieldLayout) {
  // A sender that moves its one large field one slot further each time would
  // leave a large value behind in every slot of a record that never shrinks.
  auto retained = [](const Message& m) {
    std::size_t bytes = m.fields.capacity() * sizeof(MessageField);
    for (const MessageField& f : m.fields) bytes += f.value.capacity();
    return bytes;
  };
  Message record;
  std::size_t most = 0;
  for (uint16_t k = 0; k < 200; ++k) {
    Message m(MsgType::ClipChunk);
    // k empty fields come before the 60000-byte field. Over 200 rounds, the large value therefore
    // lands in 200 different slots of the same record.
    for (uint16_t t = 0; t < k; ++t) m.fields.push_back({t, Bytes{}});
    m.fields.push_back({k, Bytes(60000, 0x11)});
    ASSERT_TRUE(Message::decodeInto(m.encode(), record));
    ASSERT_EQ(record, m);
    most = std::max(most, retained(record));
  }
  // At least one 60000-byte value is always live, so the bound allows kMaxRetainedBytes plus 65536
  // bytes of slack.
  EXPECT_LE(most, Message::kMaxRetainedBytes + 65536);
}

TEST(MessageTest, HelloTagsGoOnTheWireInTheOrderTheyAreSet) {
  Message hello(MsgType::Hello);
  hello.setString(1, "1")
      .setString(3, "desk")
      .setU64(5, 1)
      .setU64(6, 47803)
      .setString(7, "windows")
      .setString(4, "0.0.1");
  // Tag 4 travels after tag 7: the order is the order of setting, not of tags.
  EXPECT_EQ(wireTags(hello.encode()), (std::vector<uint16_t>{1, 3, 5, 6, 7, 4}));
}

TEST(MessageTypeTest, NamesOfEveryType) {
  // Listed in the same order as codes. The size check below keeps the two lists paired index by
  // index.
  const std::vector<std::pair<MsgType, const char*>> named = {
      {MsgType::Hello, "Hello"},
      {MsgType::Status, "Status"},
      {MsgType::Ping, "Ping"},
      {MsgType::Pong, "Pong"},
      {MsgType::WillSleep, "WillSleep"},
      {MsgType::PairConfirm, "PairConfirm"},
      {MsgType::FocusOffer, "FocusOffer"},
      {MsgType::FocusAccept, "FocusAccept"},
      {MsgType::FocusRefuse, "FocusRefuse"},
      {MsgType::FocusActive, "FocusActive"},
      {MsgType::FocusRelease, "FocusRelease"},
      {MsgType::Key, "Key"},
      {MsgType::Pointer, "Pointer"},
      {MsgType::ReleaseAll, "ReleaseAll"},
      {MsgType::ClipOffer, "ClipOffer"},
      {MsgType::ClipChunk, "ClipChunk"},
      {MsgType::ClipAck, "ClipAck"},
      {MsgType::LockRequest, "LockRequest"},
      {MsgType::LockGrant, "LockGrant"},
      {MsgType::LockRefuse, "LockRefuse"},
      {MsgType::LockRelease, "LockRelease"},
      {MsgType::PrepareSwitch, "PrepareSwitch"},
      {MsgType::Prepared, "Prepared"},
      {MsgType::Refuse, "Refuse"},
      {MsgType::CommitMonitor, "CommitMonitor"},
      {MsgType::Committed, "Committed"},
      {MsgType::VerifyReport, "VerifyReport"},
      {MsgType::Revert, "Revert"},
      {MsgType::Reverted, "Reverted"},
      {MsgType::TxnAbort, "TxnAbort"},
      {MsgType::TxnDone, "TxnDone"},
      {MsgType::ReadInputReq, "ReadInputReq"},
      {MsgType::ReadInputResp, "ReadInputResp"},
      {MsgType::AvailabilityDelta, "AvailabilityDelta"},
      {MsgType::AudioSelect, "AudioSelect"},
      {MsgType::RavOzeradeState, "RavOzeradeState"},
      {MsgType::AudioStreamState, "AudioStreamState"},
      {MsgType::Error, "Error"},
  };
  // The codes themselves, as the other side sends them.
  const std::vector<int> codes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x20, 0x21, 0x22, 0x23,
                                  0x24, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42, 0x50, 0x51, 0x52,
                                  0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C,
                                  0x5D, 0x5E, 0x5F, 0x60, 0x70, 0x71, 0x72, 0x7F};
  ASSERT_EQ(named.size(), codes.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    EXPECT_EQ(static_cast<int>(named[i].first), codes[i]) << named[i].second;
    // Both overloads, byte code and MsgType, must give the same name.
    EXPECT_STREQ(messageTypeName(static_cast<uint8_t>(codes[i])), named[i].second);
    EXPECT_STREQ(messageTypeName(named[i].first), named[i].second);
  }
  // Every byte value not in codes maps to "?".
  for (int code = 0; code < 256; ++code) {
    if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
    EXPECT_STREQ(messageTypeName(static_cast<uint8_t>(code)), "?") << code;
  }
  EXPECT_STREQ(messageTypeName(0x23), "FocusActive");
  EXPECT_STREQ(messageTypeName(0x06), "?");
}

TEST(MessageTypeTest, PrioritySetIsExactlyHeartbeatsFocusAndInput) {
  // Going by the names table: 0x03 and 0x04 are Ping and Pong, 0x20 to 0x24 are the Focus
  // messages, and 0x30 to 0x32 are Key, Pointer and ReleaseAll. All 256 byte values are checked
  // against this set.
  const std::vector<int> priority = {0x03, 0x04, 0x20, 0x21, 0x22, 0x23, 0x24, 0x30, 0x31, 0x32};
  for (int code = 0; code < 256; ++code) {
    const bool expected = std::find(priority.begin(), priority.end(), code) != priority.end();
    EXPECT_EQ(isPriorityMessage(static_cast<uint8_t>(code)), expected) << code;
  }
  // The MsgType overload agrees with the byte overload.
  EXPECT_TRUE(isPriorityMessage(MsgType::Pointer));
  for (MsgType t : {MsgType::Status, MsgType::WillSleep, MsgType::PairConfirm, MsgType::ClipOffer})
    EXPECT_FALSE(isPriorityMessage(t)) << messageTypeName(t);
}

}  // namespace
}  // namespace zorvane::core
