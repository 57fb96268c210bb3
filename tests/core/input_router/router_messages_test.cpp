// The router's messages in wire form and the arithmetic on peer-supplied
// pointer deltas (run under UBSan: no signed overflow, no out-of-range
// float-to-int conversion).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/input_router/router_messages.h"
#include "tests/support/input_router/router_rig.h"

namespace zorvane::core::router {
namespace {

// Unit tests for the router's message helpers. scaleDelta turns a 64-bit peer delta and a speed
// into a saturated int32, clampTo bounds a coordinate, and oppositeEdge names a return edge. The
// make* builders are checked for the order of their field tags and for an exact round trip through
// encode and decode. These limits serve both as inputs and as expected results at the ends of each
// range.
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

TEST(InputRouterMessages, ScaleDelta) {
  struct Case {
    int64_t delta;
    double speed;
    int32_t expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Read from the cases: the product is truncated toward zero and saturated to int32, and a speed
  // of zero, below zero or NaN acts as 1. For example, 1e9×2.5 = 2.5e9, which exceeds 2147483647
  // and saturates; 0×inf is NaN and yields 0.
  const std::vector<Case> cases = {
      {10, 1.5, 15},
      {-3, 1.5, -4},  // -4.5 truncated towards zero
      {3, 1.5, 4},
      {10, 0.0, 10},  // 0 and below count as 1
      {10, -2.0, 10},
      {7, nan, 7},
      {0, inf, 0},   // 0 * inf is NaN: no motion
      {1, inf, kI32Max},
      {-1, inf, kI32Min},
      {int64_t{1} << 62, 1.0, kI32Max},
      {-(int64_t{1} << 62), 1.0, kI32Min},
      {kI64Max, 1.5, kI32Max},
      {kI64Min, 1.5, kI32Min},
      {kI32Max, 1.0, kI32Max},
      {kI32Min, 1.0, kI32Min},
      {int64_t{kI32Max} + 1, 1.0, kI32Max},
      {int64_t{kI32Min} - 1, 1.0, kI32Min},
      {1'000'000'000, 2.5, kI32Max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.delta) + " * " + std::to_string(c.speed));
    EXPECT_EQ(scaleDelta(c.delta, c.speed), c.expected);
  }
}

TEST(InputRouterMessages, ClampToHoldsAnEmptyRangeAtItsStart) {
  EXPECT_EQ(clampTo(5, 0, 9), 5);
  EXPECT_EQ(clampTo(-5, 0, 9), 0);
  EXPECT_EQ(clampTo(int64_t{1} << 40, 0, 1919), 1919);
  // With hi below lo, as a screen of width 0 gives, the result is lo rather than hi.
  EXPECT_EQ(clampTo(3, 10, int64_t{10} - 1), 10);  // a screen of width 0
  // The same holds when lo is INT32_MIN and hi is one below it: INT64_MIN still yields INT32_MIN.
  EXPECT_EQ(clampTo(kI64Min, kI32Min, int64_t{kI32Min} - 1), kI32Min);
}

TEST(InputRouterMessages, OppositeEdge) {
  EXPECT_EQ(oppositeEdge("left"), "right");
  EXPECT_EQ(oppositeEdge("right"), "left");
  EXPECT_EQ(oppositeEdge("top"), "bottom");
  EXPECT_EQ(oppositeEdge("bottom"), "top");
  // Only the four lowercase names are matched; anything else, including a capitalised name or the
  // empty string, yields "top".
  EXPECT_EQ(oppositeEdge("Left"), "top");
  EXPECT_EQ(oppositeEdge(""), "top");
}

TEST(InputRouterMessages, WireForms) {
  // Fields in their order with 8-byte big-endian integers; decoding gives the same message.
  struct Case {
    Message message;
    MsgType type;
    std::vector<uint16_t> tags;
    const char* described;
  };
  // Tag 15 holds the epoch and 23 the reason. An empty edge leaves out tag 91, and makeFocusRefuse
  // writes the reason before the epoch, unlike the other builders.
  const std::vector<Case> cases = {
      {makeFocusOffer(3, "screen edge", "left"), MsgType::FocusOffer, {15, 23, 91},
       "FocusOffer e=3 r=screen edge edge=left"},
      {makeFocusOffer(4, "hotkey", ""), MsgType::FocusOffer, {15, 23}, "FocusOffer e=4 r=hotkey"},
      {makeFocusAccept(5), MsgType::FocusAccept, {15}, "FocusAccept e=5"},
      {makeFocusRefuse("busy", 6), MsgType::FocusRefuse, {23, 15}, "FocusRefuse e=6 r=busy"},
      {makeFocusRelease(7, "edge"), MsgType::FocusRelease, {15, 23}, "FocusRelease e=7 r=edge"},
      {makeKey(7, 0xE0, true, 8), MsgType::Key, {30, 31, 32, 15}, "Key 0xE0 down e=8"},
      {makePointer(-3, 4, 1, 1, -120, 120, 9), MsgType::Pointer, {33, 34, 35, 36, 37, 38, 15},
       "Pointer -3,4 b=1 c=1 w=-120 h=120 e=9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.described);
    EXPECT_EQ(c.message.type, c.type);
    // Every message type listed here counts as priority.
    EXPECT_TRUE(isPriorityMessage(c.type));
    std::vector<uint16_t> tags;
    for (const MessageField& f : c.message.fields) tags.push_back(f.tag);
    EXPECT_EQ(tags, c.tags);
    const std::optional<Message> back = Message::decode(c.message.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.message);
    EXPECT_EQ(test::describe(*back), c.described);
  }
  const Message pointer = makePointer(-1, 0, 0, 0, 0, 0, 1);
  const std::vector<uint8_t> dx = *pointer.getBytes(33);
  EXPECT_EQ(dx, std::vector<uint8_t>(8, 0xFF)) << "two's complement, big-endian";
  // A message without tag 15 reports epoch 0.
  EXPECT_EQ(epochOf(Message(MsgType::Key)), 0u);
}

}  // namespace
}  // namespace zorvane::core::router
