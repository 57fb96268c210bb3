// Reassembly of VideoFragment messages: whole frames byte for byte, and what
// a malformed, stray or missing fragment does to the frame in progress.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ravozerade/src/stream/fragment_assembler.h"

namespace zorvane::ravozerade {
namespace {

using Bytes = std::vector<uint8_t>;

// The wire form, written out field by field (little-endian).
Bytes fragment(uint32_t frameId, uint16_t index, uint16_t count, Bytes payload = {0xAA}, uint8_t flags = 0,
               uint64_t timestampUs = 0x1122334455667788ull) {
  // The header this builds is 18 bytes: byte 0 is the type 2, bytes 1–4 the frame id, 5–6 the
  // index, 7–8 the count, 9 the flags and 10–17 the time stamp. The payload starts at byte 18, so
  // a 17-byte cut is short of the header and an empty payload leaves exactly 18.
  Bytes m = {2};
  // Shifting by 8 * i takes the lowest byte first, so frame id 42 is written as 2A 00 00 00.
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(frameId >> (8 * i)));
  m.push_back(static_cast<uint8_t>(index));
  m.push_back(static_cast<uint8_t>(index >> 8));
  m.push_back(static_cast<uint8_t>(count));
  m.push_back(static_cast<uint8_t>(count >> 8));
  m.push_back(flags);
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(timestampUs >> (8 * i)));
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// A count of 1 makes fragment 0 also the last one, so the first push hands back the frame and
// leaves nothing in progress.
TEST(FragmentAssembler, OneFragmentFrameCompletesAtOnce) {
  FragmentAssembler a;
  auto frame = a.push(fragment(42, 0, 1, {1, 2, 3}, 0x01, 123456789));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frameId, 42u);
  EXPECT_EQ(frame->timestampUs, 123456789u);
  EXPECT_TRUE(frame->keyframe);
  EXPECT_EQ(frame->data, (Bytes{1, 2, 3}));
  EXPECT_FALSE(a.inProgress());
}

TEST(FragmentAssembler, KeyframeIsBitZeroOfFragmentZeroOnly) {
  FragmentAssembler a;
  // 0xFE sets every bit except bit 0, so the frame is not a keyframe even though fragment 1 below
  // carries 0x01.
  EXPECT_FALSE(a.push(fragment(1, 0, 2, {1}, 0xFE)));  // every bit but bit 0
  auto frame = a.push(fragment(1, 1, 2, {2}, 0x01, 999));
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->keyframe) << "the flags of later fragments are not looked at";
  EXPECT_EQ(frame->timestampUs, 0x1122334455667788ull) << "the time stamp is fragment 0's";
}

TEST(FragmentAssembler, ThousandTwentyFourFragmentsReassembleByteForByte) {
  FragmentAssembler a;
  Bytes expected;
  std::optional<EncodedFrame> frame;
  for (uint16_t i = 0; i < 1024; ++i) {
    // Pieces of varying size, the empty one included.
    Bytes payload(static_cast<std::size_t>((i * 37) % 61));
    for (std::size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<uint8_t>(i * 7 + k);
    expected.insert(expected.end(), payload.begin(), payload.end());
    // Checked before each push, so a frame that completed early fails at the next fragment and
    // names it.
    ASSERT_FALSE(frame) << "complete before fragment " << i;
    // Only fragment 0 carries flag 1, and it is the only fragment whose flags are read.
    frame = a.push(fragment(0xDEADBEEF, i, 1024, payload, i == 0 ? 1 : 0));
  }
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frameId, 0xDEADBEEFu);
  EXPECT_TRUE(frame->keyframe);
  EXPECT_EQ(frame->data, expected);
}

// Each bad message goes between fragments 0 and 1 of frame 7 on a fresh assembler. It must return
// nothing, keep the frame in progress and leave 1, 2, 3 to come out whole.
TEST(FragmentAssembler, MalformedFragmentsAreIgnoredWithoutDisturbingProgress) {
  Bytes seventeen = fragment(7, 1, 3);
  seventeen.resize(17);
  Bytes wrongType = fragment(7, 1, 3);
  // Byte 0 is the message type; 1 replaces the fragment type 2.
  wrongType[0] = 1;
  const std::pair<const char*, Bytes> bad[] = {
      {"17 bytes", seventeen},
      {"count 0", fragment(7, 0, 0)},
      {"count 1025", fragment(7, 0, 1025)},
      {"index equal to count", fragment(7, 3, 3)},
      {"index above count", fragment(7, 9, 3)},
      {"another type", wrongType},
      {"empty", Bytes{}},
  };
  for (const auto& [what, message] : bad) {
    FragmentAssembler a;
    ASSERT_FALSE(a.push(fragment(7, 0, 3, {1})));
    EXPECT_FALSE(a.push(message)) << what;
    EXPECT_TRUE(a.inProgress()) << what;
    EXPECT_FALSE(a.push(fragment(7, 1, 3, {2}))) << what;
    auto frame = a.push(fragment(7, 2, 3, {3}));
    ASSERT_TRUE(frame) << what << ": frame 7 did not complete";
    EXPECT_EQ(frame->data, (Bytes{1, 2, 3})) << what;
  }
}

// 1024 is the largest count accepted; 1025 is among the malformed messages above.
TEST(FragmentAssembler, CountOf1024IsAccepted) {
  FragmentAssembler a;
  EXPECT_FALSE(a.push(fragment(1, 0, 1024)));
  EXPECT_TRUE(a.inProgress());
  // Index 1023 straight after index 0 skips 1 to 1022, so the frame is dropped.
  EXPECT_FALSE(a.push(fragment(1, 1023, 1024))) << "a gap abandons the frame";
  EXPECT_FALSE(a.inProgress());
}

TEST(FragmentAssembler, HeaderOnlyFragmentCountsWithoutData) {
  FragmentAssembler a;
  EXPECT_FALSE(a.push(fragment(5, 0, 3, {9})));
  // The header-only fragment still advances the index without adding bytes, so the data is just 9
  // then 8.
  EXPECT_FALSE(a.push(fragment(5, 1, 3, {})));  // exactly 18 bytes
  auto frame = a.push(fragment(5, 2, 3, {8}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, (Bytes{9, 8}));
}

TEST(FragmentAssembler, NewFrameIdRestarts) {
  FragmentAssembler a;
  EXPECT_FALSE(a.push(fragment(7, 0, 3, {1})));
  EXPECT_FALSE(a.push(fragment(7, 1, 3, {2})));
  // Index 0 of another id starts frame 8, and its flags and time 800 are the ones reported.
  EXPECT_FALSE(a.push(fragment(8, 0, 2, {10}, 1, 800)));  // frame 7 abandoned
  auto frame = a.push(fragment(8, 1, 2, {11}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frameId, 8u);
  EXPECT_EQ(frame->timestampUs, 800u);
  EXPECT_EQ(frame->data, (Bytes{10, 11}));
  // Frame 7's last fragment now finds nothing in progress.
  EXPECT_FALSE(a.push(fragment(7, 2, 3, {3})));
  EXPECT_FALSE(a.inProgress());
}

TEST(FragmentAssembler, FragmentZeroRestartsTheSameFrame) {
  FragmentAssembler a;
  EXPECT_FALSE(a.push(fragment(7, 0, 2, {1})));
  // Index 0 again with the same id clears the bytes gathered so far instead of being taken as a
  // repeat.
  EXPECT_FALSE(a.push(fragment(7, 0, 2, {5})));
  auto frame = a.push(fragment(7, 1, 2, {6}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, (Bytes{5, 6})) << "the first start's bytes are gone";
}

TEST(FragmentAssembler, SkippedFragmentAbandonsAndLateOneIsIgnored) {
  FragmentAssembler a;
  EXPECT_FALSE(a.push(fragment(7, 0, 3, {1})));
  // Index 2 where 1 was expected counts as a gap, not as out-of-order data to hold.
  EXPECT_FALSE(a.push(fragment(7, 2, 3, {3})));  // fragment 1 skipped
  EXPECT_FALSE(a.inProgress());
  EXPECT_FALSE(a.push(fragment(7, 1, 3, {2})));  // late: nothing in progress
  EXPECT_FALSE(a.inProgress());
  // The next frame is whole again.
  EXPECT_FALSE(a.push(fragment(8, 0, 2, {4})));
  auto frame = a.push(fragment(8, 1, 2, {5}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->data, (Bytes{4, 5}));
}

// Unlike malformed messages, these well-formed strays drop the frame in progress.
TEST(FragmentAssembler, StraysAbandonTheFrameInProgress) {
  struct Case {
    const char* what;
    std::vector<Bytes> before;  // after fragment 0 of frame 7 (of 3)
    Bytes stray;
  };
  const Case cases[] = {
      {"another frame id", {}, fragment(9, 1, 3)},
      {"another count", {}, fragment(7, 1, 4)},
      {"a repeated index", {fragment(7, 1, 3, {2})}, fragment(7, 1, 3, {2})},
  };
  for (const auto& c : cases) {
    FragmentAssembler a;
    EXPECT_FALSE(a.push(fragment(7, 0, 3, {1})));
    for (const auto& m : c.before) EXPECT_FALSE(a.push(m)) << c.what;
    EXPECT_FALSE(a.push(c.stray)) << c.what;
    EXPECT_FALSE(a.inProgress()) << c.what;
    // Once the frame is dropped, its remaining fragments find nothing in progress.
    EXPECT_FALSE(a.push(fragment(7, 2, 3, {3}))) << c.what << ": the rest of frame 7 is ignored";
  }
}

TEST(FragmentAssembler, NonZeroIndexWithNothingInProgressIsIgnored) {
  FragmentAssembler a;
  // Only index 0 may open a frame; the single-fragment frame after it still completes.
  EXPECT_FALSE(a.push(fragment(3, 1, 2)));
  EXPECT_FALSE(a.inProgress());
  EXPECT_TRUE(a.push(fragment(3, 0, 1)));
}

}  // namespace
}  // namespace zorvane::ravozerade
