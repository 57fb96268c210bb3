/*
 * Pins down how Value behaves apart from text. It checks which kind each constructor yields and
 * that accessors of the wrong kind return zero or empty instead of failing. It also checks how
 * find, set and append look up, replace or add members, turning a value of another kind into an
 * object or array first. Copies of arrays and objects share one storage, so a change through one
 * copy shows through the others, while scalar copies stay apart. The last tests build trees
 * hundreds of thousands of levels deep, or keep a subtree after its parent is released, to check
 * that release neither recurses per level nor frees shared storage.
 */
#include "zorvane/core/json_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zorvane::json {
namespace {

// Keys in stored order; for a non-object asObject is empty, so the result is empty too.
std::vector<std::string> keysOf(const Value& v) {
  std::vector<std::string> keys;
  for (const Member& m : v.asObject()) keys.push_back(m.first);
  return keys;
}

TEST(JsonValue, ConstructionGivesKindAndPayload) {
  EXPECT_EQ(Value().kind(), ValueKind::Null);
  EXPECT_EQ(Value(true).kind(), ValueKind::Bool);
  EXPECT_TRUE(Value(true).boolValue());
  EXPECT_FALSE(Value(false).boolValue());
  EXPECT_EQ(Value(int64_t{-5}).kind(), ValueKind::Int);
  EXPECT_EQ(Value(std::numeric_limits<int64_t>::min()).intValue(),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Value(47803).intValue(), 47803);         // plain int is an int, not a bool
  // 4000000000 does not fit a 32-bit signed int but is held exactly in the 64-bit payload.
  EXPECT_EQ(Value(uint32_t{4000000000u}).intValue(), 4000000000);
  EXPECT_EQ(Value(2.5).kind(), ValueKind::Double);
  EXPECT_EQ(Value(2.5).doubleValue(), 2.5);
  EXPECT_EQ(Value("text").kind(), ValueKind::String);
  EXPECT_EQ(Value("text").stringValue(), "text");
  EXPECT_EQ(Value(std::string("a\0b", 3)).stringValue(), std::string("a\0b", 3));
  EXPECT_EQ(Value(Array{Value(1), Value("x")}).asArray().size(), 2u);
  EXPECT_EQ(Value(Object{{"k", Value(1)}}).kind(), ValueKind::Object);
  EXPECT_EQ(Value::array().kind(), ValueKind::Array);
  EXPECT_TRUE(Value::array().asArray().empty());
  EXPECT_EQ(Value::object().kind(), ValueKind::Object);
  EXPECT_TRUE(Value::object().asObject().empty());
  // The kind tags are the persisted numbering 0..6.
  EXPECT_EQ(static_cast<int>(Value::object().kind()), 6);
  EXPECT_EQ(static_cast<int>(Value(1.0).kind()), 3);
}

TEST(JsonValue, PayloadOfWrongKindIsZeroNotACrash) {
  Value s("x");
  EXPECT_FALSE(s.boolValue());
  EXPECT_EQ(s.intValue(), 0);
  EXPECT_EQ(s.doubleValue(), 0.0);
  EXPECT_EQ(Value(1).stringValue(), "");
  EXPECT_EQ(Value(1).doubleValue(), 0.0);  // no conversion between number kinds
}

TEST(JsonValue, FindOnNonObjectsReturnsNull) {
  Value arr(Array{Value("k")});
  // Value::object() has no k, and the array holds k only as an element, so every case gives null.
  for (const Value& v : {arr, Value("k"), Value(), Value(1), Value::object()}) {
    EXPECT_EQ(v.find("k"), nullptr) << static_cast<int>(v.kind());
  }
}

TEST(JsonValue, FindMatchesExactBytesOnly) {
  Value obj;
  // The first set turns the default Null value into an object.
  obj.set("Port", Value(1));
  obj.set("port", Value(2));
  obj.set("PORT", Value(3));
  // The five-byte key with an embedded NUL shows that keys are compared by length and bytes, not
  // as C strings.
  obj.set(std::string("po\0rt", 5), Value(4));
  ASSERT_NE(obj.find("port"), nullptr);
  EXPECT_EQ(obj.find("port")->intValue(), 2);
  EXPECT_EQ(obj.find("PORT")->intValue(), 3);
  EXPECT_EQ(obj.find(std::string_view("po\0rt", 5))->intValue(), 4);
  // A prefix of a stored key does not match, and neither does a different letter case.
  EXPECT_EQ(obj.find("po"), nullptr);
  EXPECT_EQ(obj.find("pOrt"), nullptr);
}

TEST(JsonValue, FindReturnsFirstOfDuplicateKeys) {
  Value obj(Object{{"k", Value(1)}, {"k", Value(2)}});
  ASSERT_NE(obj.find("k"), nullptr);
  EXPECT_EQ(obj.find("k")->intValue(), 1);
  // set replaces the first one too, and keeps the duplicate.
  obj.set("k", Value(9));
  ASSERT_EQ(obj.asObject().size(), 2u);
  EXPECT_EQ(obj.asObject()[0].second.intValue(), 9);
  EXPECT_EQ(obj.asObject()[1].second.intValue(), 2);
}

TEST(JsonValue, SetTurnsNonObjectIntoObject) {
  struct Case {
    const char* name;
    Value start;
  };
  for (Case c : {Case{"bool", Value(true)}, Case{"null", Value()}, Case{"int", Value(3)},
                 Case{"string", Value("s")}, Case{"array", Value(Array{Value(1), Value(2)})}}) {
    // The returned reference points at the stored member, the same one find returns.
    Value& stored = c.start.set("only", Value("v"));
    EXPECT_EQ(c.start.kind(), ValueKind::Object) << c.name;
    EXPECT_EQ(keysOf(c.start), std::vector<std::string>{"only"}) << c.name;
    EXPECT_EQ(&stored, c.start.find("only")) << c.name;
  }
}

TEST(JsonValue, SetExistingKeyReplacesInPlace) {
  Value obj;
  obj.set("a", Value(1));
  obj.set("b", Value(2));
  obj.set("c", Value(3));
  // Replacing b keeps its place between a and c instead of moving it to the end.
  Value& stored = obj.set("b", Value("two"));
  EXPECT_EQ(keysOf(obj), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(obj.find("b")->stringValue(), "two");
  EXPECT_EQ(&stored, obj.find("b"));
}

TEST(JsonValue, AppendTurnsNonArrayIntoArray) {
  struct Case {
    const char* name;
    Value start;
  };
  for (Case c : {Case{"object", Value(Object{{"k", Value(1)}})}, Case{"null", Value()},
                 Case{"double", Value(1.5)}, Case{"string", Value("s")}}) {
    Value& stored = c.start.append(Value(7));
    ASSERT_EQ(c.start.kind(), ValueKind::Array) << c.name;
    ASSERT_EQ(c.start.asArray().size(), 1u) << c.name;
    EXPECT_EQ(c.start.asArray()[0].intValue(), 7) << c.name;
    // append returns a reference to the element it stored.
    EXPECT_EQ(&stored, &c.start.asArray()[0]) << c.name;
  }
}

TEST(JsonValue, ContainerCopiesShareStorage) {
  Value source = Value::array();
  source.append(Value(1));
  Value copy = source;
  copy.append(Value(2));
  // copy and source share one array, so the element appended through copy shows up in source.
  ASSERT_EQ(source.asArray().size(), 2u);
  EXPECT_EQ(source.asArray()[1].intValue(), 2);

  Value obj = Value::object();
  Value objCopy = obj;
  objCopy.set("k", Value(true));
  ASSERT_NE(obj.find("k"), nullptr);
  EXPECT_TRUE(obj.find("k")->boolValue());

  // Nested containers are shared too: the member value is the same storage.
  Value outer = Value::object();
  outer.set("list", Value::array());
  // A copy taken from a member shares that member's storage, so appending through it changes
  // outer's tree.
  Value list = *outer.find("list");
  list.append(Value("x"));
  EXPECT_EQ(outer.find("list")->asArray().size(), 1u);
}

TEST(JsonValue, ScalarCopiesAreIndependent) {
  Value source("before");
  Value copy = source;
  copy = Value("after");
  EXPECT_EQ(source.stringValue(), "before");
  EXPECT_EQ(copy.stringValue(), "after");
  // A copy that is turned into an array does not touch the source either.
  copy.append(Value(1));
  EXPECT_EQ(source.kind(), ValueKind::String);
}

TEST(JsonValue, ContainerCopyTurnedIntoOtherKindLeavesSourceAlone) {
  Value source(Array{Value(1)});
  Value copy = source;
  copy.set("k", Value(2));  // replaces copy's content, not the shared storage
  EXPECT_EQ(source.kind(), ValueKind::Array);
  // The source's array keeps its single element.
  EXPECT_EQ(source.asArray().size(), 1u);
}

TEST(JsonValue, AsArrayOnNonArrayIsEmpty) {
  for (const Value& v : {Value(), Value(1), Value("[1]"), Value(Object{{"k", Value(1)}})}) {
    EXPECT_TRUE(v.asArray().empty());
  }
  // Always the same shared vector.
  EXPECT_EQ(&Value().asArray(), &Value(2).asArray());
  // asObject on an array is likewise empty.
  EXPECT_TRUE(Value(Array{Value(1)}).asObject().empty());
}

TEST(JsonValue, AsStringFallback) {
  EXPECT_EQ(Value(5).asString("fb"), "fb");
  EXPECT_EQ(Value().asString("fb"), "fb");
  // The fallback applies only to non-strings; an empty string is returned as itself.
  EXPECT_EQ(Value("").asString("fb"), "");
  EXPECT_EQ(Value("v").asString("fb"), "v");
}

TEST(JsonValue, MovedFromValueIsNull) {
  Value a(Array{Value(1)});
  Value b = std::move(a);
  // The move leaves a Null source whose array view is empty.
  EXPECT_EQ(a.kind(), ValueKind::Null);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(a.asArray().empty());
  EXPECT_EQ(b.asArray().size(), 1u);
}

// Assigning a value that lives inside the target's own tree must copy it
// before the old tree is released.
TEST(JsonValue, AssignFromOwnMember) {
  Value v(Object{{"k", Value(Array{Value("inner")})}});
  // The right side is a member of v's own tree; v ends up holding that array.
  v = *v.find("k");
  ASSERT_EQ(v.kind(), ValueKind::Array);
  EXPECT_EQ(v.asArray()[0].stringValue(), "inner");

  Value w(Object{{"k", Value("s")}});
  w = *w.find("k");
  EXPECT_EQ(w.stringValue(), "s");

  Value m(Array{Value(Object{{"x", Value(1)}})});
  // asArray gives a const reference, so const_cast is needed to move out of the element; the
  // object moved comes from inside m itself.
  m = std::move(const_cast<Value&>(m.asArray()[0]));
  ASSERT_NE(m.find("x"), nullptr);
  EXPECT_EQ(m.find("x")->intValue(), 1);
}

// A value built in code may nest far deeper than the reader allows; building
// and destroying it must not take stack in proportion to the depth.
TEST(JsonValue, DeeplyNestedValueIsDestroyedWithoutRecursion) {
  constexpr int kDepth = 300'000;
  Value root = Value::array();
  Value* cursor = &root;
  // 300000 nested arrays, far deeper than the reader accepts; the next loop builds the same depth
  // of objects through set.
  for (int i = 0; i < kDepth; ++i) cursor = &cursor->append(Value::array());
  Value obj = Value::object();
  cursor = &obj;
  for (int i = 0; i < kDepth; ++i) cursor = &cursor->set("k", Value::object());
  // Releasing each tree here is the step that would exhaust the stack if teardown recursed per
  // level.
  root = Value();
  obj = Value();
  EXPECT_EQ(root.kind(), ValueKind::Null);
}

TEST(JsonValue, SharedSubtreeSurvivesReleaseOfItsParent) {
  Value keep;
  {
    Value parent(Array{Value(Array{Value(Array{Value(42)})})});
    // keep shares the middle array, so that array outlives parent's scope.
    keep = parent.asArray()[0];
  }
  ASSERT_EQ(keep.asArray().size(), 1u);
  EXPECT_EQ(keep.asArray()[0].asArray()[0].intValue(), 42);
}

TEST(JsonValue, SharedSubtreeDeepInsideSurvivesRelease) {
  Value keep;
  {
    Value root = Value::array();
    Value* cursor = &root;
    for (int i = 0; i < 5000; ++i) {
      cursor = &cursor->append(Value::array());
      // The array made at i == 4000 has 999 more arrays below it, those made at i = 4001 to 4999,
      // and the last of them holds leaf; hence levels ends at 999.
      if (i == 4000) keep = *cursor;  // shares this level's storage
    }
    cursor->append(Value("leaf"));
  }
  const Value* v = &keep;
  int levels = 0;
  while (!v->asArray().empty() && v->asArray()[0].kind() == ValueKind::Array) {
    v = &v->asArray()[0];
    ++levels;
  }
  EXPECT_EQ(levels, 999);
  ASSERT_EQ(v->asArray().size(), 1u);
  EXPECT_EQ(v->asArray()[0].stringValue(), "leaf");
}

}  // namespace
}  // namespace zorvane::json
