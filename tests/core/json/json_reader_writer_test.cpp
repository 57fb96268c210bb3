/*
 * Exercises the JSON reader and writer end to end. A table of malformed inputs pins each failure's
 * message and byte offset, and further tests fix how numbers, strings, whitespace, the byte-order
 * mark and nesting depth are read. Other tests fix the exact compact and pretty text the writer
 * emits. Round-trip tests then feed writer output back to parse and compare the trees with
 * sameValue, which walks two trees in member order. parseExact places input at the very end of a
 * heap block so sanitizer builds flag any overread, and nested builds the deep inputs the depth
 * tests need.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zorvane/core/json.h"

namespace zorvane::json {
namespace {

using namespace std::string_literals;

// Parses from a heap block of exactly the text's size, so that AddressSanitizer
// catches any read past the end.
std::optional<Value> parseExact(const std::string& text, ParseError* error) {
  // The view starts one byte into the block, so its last byte is the block's last byte; for empty
  // text the view has length zero but still points into a live allocation.
  auto block = std::make_unique<char[]>(text.size() + 1);
  char* data = block.get() + 1;  // the byte before is ours, the byte after is not
  std::memcpy(data, text.data(), text.size());
  return parse(std::string_view(data, text.size()), error);
}

// Repeats open depth times, then inner, then close depth times; nested(2, "[", "1", "]") gives
// "[[1]]". With open "{\"a\":" each level adds five bytes before the inner value, which the
// object-depth offsets rely on.
std::string nested(int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Structural equality: same kinds, same payloads, same member order.
bool sameValue(const Value& a, const Value& b) {
  // Kinds are compared first, so an Int 2 and a Double 2.0 differ even though the writer prints
  // both as 2.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Null: return true;
    case ValueKind::Bool: return a.boolValue() == b.boolValue();
    case ValueKind::Int: return a.intValue() == b.intValue();
    // Plain == on doubles: -0.0 equals 0.0, and NaN never equals itself, so a tree holding NaN
    // never compares equal.
    case ValueKind::Double: return a.doubleValue() == b.doubleValue();
    case ValueKind::String: return a.stringValue() == b.stringValue();
    case ValueKind::Array: {
      const Array& x = a.asArray();
      const Array& y = b.asArray();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!sameValue(x[i], y[i])) return false;
      }
      return true;
    }
    case ValueKind::Object: {
      const Object& x = a.asObject();
      const Object& y = b.asObject();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Members compare pairwise by position, so the same members in another order, or
        // duplicates in another order, make the trees differ.
        if (x[i].first != y[i].first || !sameValue(x[i].second, y[i].second)) return false;
      }
      return true;
    }
  }
  // Reached only for a kind outside the listed enumerators.
  return false;
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  std::string input;
  // Compared with EXPECT_EQ against error.message, so it must match the parser's text exactly.
  const char* message;
  std::size_t offset;
};

// Lets gtest show a failing row as its escaped input string instead of raw struct bytes; inputs
// hold control bytes, a partial byte-order mark and up to 2000 brackets.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

// Stateless fixture; each instantiated row runs MessageAtDocumentedOffset once.
class JsonParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonParseErrors, MessageAtDocumentedOffset) {
  const ErrorCase& c = GetParam();
  ParseError error;
  // parseExact makes sure the reported offset was found without looking past the input's last
  // byte.
  std::optional<Value> value = parseExact(c.input, &error);
  EXPECT_FALSE(value.has_value());
  EXPECT_EQ(error.message, c.message);
  EXPECT_EQ(error.offset, c.offset);
  // Without an error record the failure is still reported.
  EXPECT_FALSE(parseExact(c.input, nullptr).has_value());
}

// Each row names the first byte the parser rejects. In "[1,]" it is 3, the bracket where a value
// must begin; in "{\"a\":1, b:2}" it is 8, the unquoted b after the comma and space. For the
// nesting rows the offset is 65 times the width of open: 65 for "[", 130 for "[ ", and 325 for the
// five-byte "{\"a\":".
INSTANTIATE_TEST_SUITE_P(
    Table, JsonParseErrors,
    ::testing::Values(
        // Byte-order mark: offsets count after it.
        ErrorCase{"\xEF\xBB\xBF", "unexpected end", 0},
        ErrorCase{"\xEF\xBB\xBF  x", "unexpected character", 2},
        ErrorCase{"\xEF\xBB", "unexpected character", 0},
        ErrorCase{"", "unexpected end", 0},
        ErrorCase{" \t\r\n", "unexpected end", 4},
        ErrorCase{"[", "unexpected end", 1},
        ErrorCase{"[1,\n", "unexpected end", 4},
        ErrorCase{"{\"a\":", "unexpected end", 5},
        // Trailing characters.
        ErrorCase{"{} a", "trailing characters", 3},
        ErrorCase{"truex", "trailing characters", 4},
        ErrorCase{"1 2", "trailing characters", 2},
        ErrorCase{"\"a\"\"b\"", "trailing characters", 3},
        ErrorCase{"nullnull", "trailing characters", 4},
        // Values that begin wrongly.
        ErrorCase{"+1", "unexpected character", 0},
        ErrorCase{".5", "unexpected character", 0},
        ErrorCase{"tru", "unexpected character", 0},
        ErrorCase{"nul", "unexpected character", 0},
        ErrorCase{"True", "unexpected character", 0},
        ErrorCase{"'a'", "unexpected character", 0},
        ErrorCase{"]", "unexpected character", 0},
        ErrorCase{"[1,]", "unexpected character", 3},
        ErrorCase{"[,1]", "unexpected character", 1},
        ErrorCase{"{\"a\": x}", "unexpected character", 6},
        // Arrays.
        ErrorCase{"[1 2]", "expected , or ]", 3},
        ErrorCase{"[truex]", "expected , or ]", 5},
        ErrorCase{"[1", "expected , or ]", 2},
        ErrorCase{"[1}", "expected , or ]", 2},
        ErrorCase{"[1;2]", "expected , or ]", 2},
        // Objects.
        ErrorCase{"{\"a\":1,}", "expected key", 7},
        ErrorCase{"{", "expected key", 1},
        ErrorCase{"{ ", "expected key", 2},
        ErrorCase{"{1:2}", "expected key", 1},
        ErrorCase{"{\"a\":1, b:2}", "expected key", 8},
        ErrorCase{"{\"a\"", "expected :", 4},
        ErrorCase{"{\"a\" 1}", "expected :", 5},
        ErrorCase{"{\"a\"=1}", "expected :", 4},
        ErrorCase{"{\"a\":1", "expected , or }", 6},
        ErrorCase{"{\"a\":1 \"b\":2}", "expected , or }", 7},
        ErrorCase{"{\"a\":1]", "expected , or }", 6},
        ErrorCase{"{\"a\":truex}", "expected , or }", 9},
        // Strings.
        ErrorCase{"\"abc", "unterminated string", 4},
        ErrorCase{"\"", "unterminated string", 1},
        ErrorCase{"{\"ke", "unterminated string", 4},
        ErrorCase{"\"a\\\"", "unterminated string", 4},
        ErrorCase{"\"a\\", "bad escape", 3},
        ErrorCase{"\"a\\x\"", "bad escape", 3},
        ErrorCase{"\"\\U0041\"", "bad escape", 2},
        ErrorCase{"\"\\'\"", "bad escape", 2},
        ErrorCase{"\"\\u12\"", "bad \\u escape", 3},
        ErrorCase{"\"\\u", "bad \\u escape", 3},
        ErrorCase{"\"\\u004", "bad \\u escape", 3},
        ErrorCase{"\"\\u12G4\"", "bad hex digit", 5},
        ErrorCase{"\"\\u 041\"", "bad hex digit", 3},
        ErrorCase{"\"\\u-041\"", "bad hex digit", 3},
        // The second escape after a high surrogate is checked as well.
        ErrorCase{"\"\\uD800\\u12\"", "bad \\u escape", 9},
        ErrorCase{"\"\\uD800\\uZZZZ\"", "bad hex digit", 9},
        ErrorCase{"\"\\uD800\\x\"", "bad escape", 8},
        // Numbers: the offset is the first byte the conversion did not take.
        ErrorCase{"-", "bad number", 0},
        ErrorCase{"[-]", "bad number", 1},
        ErrorCase{"--1", "bad number", 0},
        ErrorCase{"-e5", "bad number", 0},
        ErrorCase{"1e", "bad number", 1},
        ErrorCase{"1e+", "bad number", 1},
        ErrorCase{"[1.5e+]", "bad number", 4},
        ErrorCase{"1-2", "bad number", 1},
        ErrorCase{"1.2.3", "bad number", 3},
        ErrorCase{"1e5e5", "bad number", 3},
        ErrorCase{"12+3", "bad number", 2},
        ErrorCase{"-+1", "bad number", 0},
        ErrorCase{"99999999999999999999-1", "bad number", 20},
        // Nesting: reported where the 65th-level value would begin.
        ErrorCase{nested(65, "[", "1", "]"), "nesting too deep", 65},
        ErrorCase{nested(66, "[", "", "]"), "nesting too deep", 65},
        ErrorCase{nested(65, "[ ", "1", "]"), "nesting too deep", 130},
        ErrorCase{nested(65, "{\"a\":", "1", "}"), "nesting too deep", 325},
        ErrorCase{nested(1000, "[", "", "]"), "nesting too deep", 65}));

TEST(JsonParse, FirstErrorIsKeptEvenWithLaterFaults) {
  ParseError error;
  // Three faults follow one another; the record holds only the first, the 2 at offset 3 where a
  // comma or closing bracket must come.
  EXPECT_FALSE(parse("[1 2, {\"a\" 3}, \"\\x\"", &error));
  EXPECT_EQ(error.message, "expected , or ]");
  EXPECT_EQ(error.offset, 3u);
}

TEST(JsonParse, SuccessLeavesErrorRecordUntouched) {
  // Aggregate order is offset then message. After a successful parse both stay as set here, so the
  // record cannot be used to detect success.
  ParseError error{17, "earlier"};
  ASSERT_TRUE(parse("{\"a\": [1, 2.5, \"x\"]}", &error));
  EXPECT_EQ(error.offset, 17u);
  EXPECT_EQ(error.message, "earlier");
}

TEST(JsonParse, NeverReadsPastTheGivenLength) {
  // Each view is the prefix of a valid document; the rest of the buffer
  // would complete it if the reader looked there.
  struct Case {
    std::string full;
    std::size_t length;
    const char* message;
    std::size_t offset;
  };
  for (const Case& c : {Case{"[1,2]", 4, "expected , or ]", 4},
                        Case{"\"abc\"", 4, "unterminated string", 4},
                        Case{"true", 3, "unexpected character", 0},
                        Case{"\"\\u1234\"", 5, "bad \\u escape", 3},
                        Case{"\"a\\n\"", 3, "bad escape", 3},
                        Case{"{\"a\":1}", 4, "expected :", 4},
                        Case{"12", 1, "", 0}}) {
    ParseError error;
    auto value = parse(std::string_view(c.full).substr(0, c.length), &error);
    // An empty message marks a row whose prefix is itself a valid document.
    if (*c.message == '\0') {
      ASSERT_TRUE(value) << c.full;
      EXPECT_EQ(value->intValue(), 1);
    } else {
      EXPECT_FALSE(value) << c.full;
      EXPECT_EQ(error.message, c.message) << c.full;
      EXPECT_EQ(error.offset, c.offset) << c.full;
    }
  }
}

// ---------------------------------------------------------------- reading

TEST(JsonParse, WhitespaceAndByteOrderMark) {
  // Each form is an empty object once whitespace and an initial byte-order mark are skipped;
  // parseExact keeps the trailing-whitespace scan from looking past the end.
  for (std::string text : {"  {} ", "\xEF\xBB\xBF{}", "\t\r\n{\n}\r\n", "{}"}) {
    auto value = parseExact(text, nullptr);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(value->kind(), ValueKind::Object);
    EXPECT_TRUE(value->asObject().empty());
  }
  // Only these four bytes are whitespace.
  EXPECT_FALSE(parse("\v{}", nullptr));
  EXPECT_FALSE(parse("{}\f", nullptr));
  // A byte-order mark is skipped once, at the very start only.
  EXPECT_FALSE(parse(" \xEF\xBB\xBF{}", nullptr));
  EXPECT_FALSE(parse("\xEF\xBB\xBF\xEF\xBB\xBF{}", nullptr));
}

TEST(JsonParse, NestingLimit) {
  // The 1 sits inside 64 open arrays and is accepted; the walk below checks that each level holds
  // exactly one element.
  auto deepest = parse(nested(64, "[", "1", "]"), nullptr);
  ASSERT_TRUE(deepest);
  const Value* v = &*deepest;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(v->kind(), ValueKind::Array) << i;
    ASSERT_EQ(v->asArray().size(), 1u) << i;
    v = &v->asArray()[0];
  }
  EXPECT_EQ(v->intValue(), 1);

  // 65 empty arrays are accepted because no value begins inside the 65th; any element there fails,
  // as the error table shows.
  EXPECT_TRUE(parse(nested(65, "[", "", "]"), nullptr));
  EXPECT_TRUE(parse(nested(64, "{\"a\":", "1", "}"), nullptr));
  // 64 objects whose innermost member is {} make 65 containers, accepted for the same reason.
  EXPECT_TRUE(parse(nested(64, "{\"a\":", "{}", "}"), nullptr));
  EXPECT_TRUE(parse(nested(64, "[", "\"deep\"", "]"), nullptr));
  // The limit is on depth, not on the number of containers.
  EXPECT_TRUE(parse("[" + nested(64, "[", "", "]") + "," + nested(64, "[", "", "]") + "]", nullptr));
}

struct NumberCase {
  const char* input;
  // Only the payload that matches kind is checked; the other is left zero.
  ValueKind kind;
  int64_t intValue;
  double doubleValue;
};

TEST(JsonParse, Numbers) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const double inf = std::numeric_limits<double>::infinity();
  // Integers saturate at the int64 limits instead of failing or becoming doubles, and leading
  // zeros are accepted. A point or an exponent makes a Double even without fraction digits, as in
  // "1." and "-.5". Results past the double range become infinity, or a zero that keeps its sign.
  const NumberCase cases[] = {
      {"0", ValueKind::Int, 0, 0},
      {"-0", ValueKind::Int, 0, 0},
      {"007", ValueKind::Int, 7, 0},
      {"-12", ValueKind::Int, -12, 0},
      {"9223372036854775807", ValueKind::Int, kMax, 0},
      {"9223372036854775808", ValueKind::Int, kMax, 0},
      {"123456789012345678901234567890", ValueKind::Int, kMax, 0},
      {"-9223372036854775808", ValueKind::Int, kMin, 0},
      {"-9223372036854775809", ValueKind::Int, kMin, 0},
      {"1.", ValueKind::Double, 0, 1.0},
      {"1.0", ValueKind::Double, 0, 1.0},
      {"1e5", ValueKind::Double, 0, 1e5},
      {"1E5", ValueKind::Double, 0, 1e5},
      {"1e+2", ValueKind::Double, 0, 100.0},
      {"-1.5e-3", ValueKind::Double, 0, -1.5e-3},
      {"2.5", ValueKind::Double, 0, 2.5},
      {"-.5", ValueKind::Double, 0, -0.5},
      {"1e-310", ValueKind::Double, 0, 1e-310},  // subnormal, in range
      {"1e400", ValueKind::Double, 0, inf},
      {"-1e400", ValueKind::Double, 0, -inf},
      {"1e-400", ValueKind::Double, 0, 0.0},
      {"-1e-400", ValueKind::Double, 0, -0.0},
      {"1000e306", ValueKind::Double, 0, inf},
      {"0.01e-322", ValueKind::Double, 0, 0.0},
      {"0.000001e-320", ValueKind::Double, 0, 0.0},
      {"0.0001e310", ValueKind::Double, 0, 1e306},
      {"1e99999999999999999999", ValueKind::Double, 0, inf},
      {"1e-99999999999999999999", ValueKind::Double, 0, 0.0},
      {"0e99999", ValueKind::Double, 0, 0.0},
  };
  for (const NumberCase& c : cases) {
    ParseError error;
    auto value = parseExact(c.input, &error);
    ASSERT_TRUE(value) << c.input << ": " << error.message;
    ASSERT_EQ(value->kind(), c.kind) << c.input;
    if (c.kind == ValueKind::Int) {
      EXPECT_EQ(value->intValue(), c.intValue) << c.input;
    } else {
      EXPECT_EQ(value->doubleValue(), c.doubleValue) << c.input;
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is checked separately for rows
      // such as -1e-400.
      EXPECT_EQ(std::signbit(value->doubleValue()), std::signbit(c.doubleValue)) << c.input;
    }
  }
  // Too large with a negative exponent and too small with a positive one.
  auto big = parse("1" + std::string(400, '0') + "e-50", nullptr);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->doubleValue(), inf);
  auto small = parse("0." + std::string(400, '0') + "1e50", nullptr);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->doubleValue(), 0.0);
}

TEST(JsonParse, LiteralsAndContainers) {
  auto value = parse("[true, false, null, \"s\", {}, []]", nullptr);
  ASSERT_TRUE(value);
  const Array& a = value->asArray();
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0].kind(), ValueKind::Bool);
  EXPECT_TRUE(a[0].boolValue());
  EXPECT_FALSE(a[1].boolValue());
  EXPECT_EQ(a[1].kind(), ValueKind::Bool);
  EXPECT_EQ(a[2].kind(), ValueKind::Null);
  EXPECT_EQ(a[3].stringValue(), "s");
  EXPECT_EQ(a[4].kind(), ValueKind::Object);
  EXPECT_EQ(a[5].kind(), ValueKind::Array);
}

TEST(JsonParse, DuplicateKeysAreAllKeptInOrder) {
  // Both k members are stored in text order and find returns the first, so find gives 1 while the
  // last stored value is 2.
  auto value = parse("{\"k\": 1, \"other\": 0, \"k\": 2}", nullptr);
  ASSERT_TRUE(value);
  const Object& members = value->asObject();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "k");
  EXPECT_EQ(members[2].first, "k");
  EXPECT_EQ(members[2].second.intValue(), 2);
  EXPECT_EQ(value->find("k")->intValue(), 1);
}

TEST(JsonParse, Strings) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"\"\"", ""},
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\b\f\n\r\t"},
      {"\"a\tb\"", "a\tb"},                      // raw tab accepted and kept
      {"\"a\nb\x01\"", "a\nb\x01"},              // other raw control bytes too
      {"\"\xFF\xFE caf\xC3\xA9\"", "\xFF\xFE caf\xC3\xA9"},  // bytes copied, no UTF-8 check
      {"\"\\u0041\\u00e9\\u00E9\"", "A\xC3\xA9\xC3\xA9"},
      {"\"\\u007f\\u0080\\u07FF\\u0800\\uFFFF\"", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"\"\\u20AC\"", "\xE2\x82\xAC"},
      {"\"\\u0000\"", std::string("\0", 1)},
      // Surrogate pair: one four-byte sequence.
      {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
      {"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},
      // High surrogate followed by a plain letter escape: three-byte form, then the letter.
      {"\"\\uD83D\\u0041\"", "\xED\xA0\xBD" "A"},
      {"\"\\uD83Dx\"", "\xED\xA0\xBD" "x"},
      {"\"\\uD83D\"", "\xED\xA0\xBD"},
      {"\"\\uDE00\"", "\xED\xB8\x80"},  // lone low surrogate
      {"\"\\uDE00\\uD83D\"", "\xED\xB8\x80\xED\xA0\xBD"},
      // A high surrogate after a high surrogate still pairs with what follows.
      {"\"\\uD800\\uD83D\\uDE00\"", "\xED\xA0\x80\xF0\x9F\x98\x80"},
      {"\"\\uD83D\\n\"", "\xED\xA0\xBD\n"},
  };
  for (const Case& c : cases) {
    ParseError error;
    auto value = parseExact(c.input, &error);
    ASSERT_TRUE(value) << c.input << ": " << error.message << " at " << error.offset;
    ASSERT_EQ(value->kind(), ValueKind::String) << c.input;
    EXPECT_EQ(value->stringValue(), c.expected) << c.input;
  }
  // Keys are read the same way.
  auto obj = parse("{\"\\u00e9\\t\": 1}", nullptr);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->asObject()[0].first, "\xC3\xA9\t");
}

// ---------------------------------------------------------------- writing

TEST(JsonDump, Scalars) {
  struct Case {
    Value value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(0), "0"},
      {Value(-42), "-42"},
      {Value(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Value(2.5), "2.5"},
      {Value(2.0), "2"},
      {Value(1.0), "1"},
      {Value(0.1), "0.1"},
      {Value(0.1234567), "0.123457"},
      {Value(1250000.0), "1.25e+06"},
      {Value(123456.0), "123456"},
      {Value(1234567.0), "1.23457e+06"},
      {Value(999999.5), "1e+06"},
      {Value(1e-5), "1e-05"},
      {Value(0.0001), "0.0001"},
      {Value(-3.75), "-3.75"},
      {Value(1e300), "1e+300"},
      {Value(5e-324), "4.94066e-324"},
      {Value(-0.0), "-0"},
      {Value(inf), "null"},
      {Value(-inf), "null"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Value(""), "\"\""},
      {Value("plain / text \x7F"), "\"plain / text \x7F\""},
      {Value("\b\t\n\f\r\"\\"), "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
      {Value(std::string("\0\x01\x1f\x0b", 4)), "\"\\u0000\\u0001\\u001f\\u000b\""},
      {Value("em \xE2\x80\x94 dash \xFF"), "\"em \xE2\x80\x94 dash \xFF\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.dump(false), c.text);
    // For a scalar, pretty mode differs only by the trailing newline.
    EXPECT_EQ(c.value.dump(true), std::string(c.text) + "\n");
  }
}

// The writer's "%.6g" does not depend on the C locale.
TEST(JsonDump, NumbersIgnoreTheLocale) {
  // Candidate locales whose decimal separator is a comma; setlocale returns null for any that is
  // not installed.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
  const char* chosen = nullptr;
  for (const char* name : names) {
    if (std::setlocale(LC_NUMERIC, name)) {
      chosen = name;
      break;
    }
  }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // Both writing and reading run while the comma locale is active.
  const std::string written = Value(2.5).dump(false);
  auto read = parse("[2.5, 1e400]", nullptr);
  // Restored before any assertion can return early, so later tests never run in the comma locale.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(written, "2.5");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->asArray()[0].doubleValue(), 2.5);
}

TEST(JsonDump, DoubleWithoutFractionReadsBackAsInt) {
  // 2.0 is written as 2, which the reader takes as an Int, so a Double without a fraction changes
  // kind on a round trip.
  auto value = parse(Value(2.0).dump(false), nullptr);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->kind(), ValueKind::Int);
  EXPECT_EQ(value->intValue(), 2);

  auto inf = parse("1e400", nullptr);
  ASSERT_TRUE(inf);
  EXPECT_TRUE(std::isinf(inf->doubleValue()));
  // Infinity is written as null, so it reads back as Null, not as a number.
  EXPECT_EQ(inf->dump(false), "null");
}

TEST(JsonDump, Containers) {
  Value doc = Value::object();
  // set on a fresh object adds keys in call order, and the compact text keeps that order.
  doc.set("a", Value(Array{Value(1), Value(Object{{"b", Value()}})}));
  doc.set("c", Value::object());
  doc.set("d", Value::array());
  doc.set("k\"\n", Value("v"));
  // Compact mode puts no spaces around : or , and escapes keys the same way as string values.
  EXPECT_EQ(doc.dump(false), "{\"a\":[1,{\"b\":null}],\"c\":{},\"d\":[],\"k\\\"\\n\":\"v\"}");
  EXPECT_EQ(Value::array().dump(true), "[]\n");
  EXPECT_EQ(Value::object().dump(true), "{}\n");
  EXPECT_EQ(Value(Array{Value::array()}).dump(false), "[[]]");
  // Duplicate keys are written as stored.
  EXPECT_EQ(Value(Object{{"k", Value(1)}, {"k", Value(2)}}).dump(false), "{\"k\":1,\"k\":2}");
}

TEST(JsonDump, PrettyObjectHoldingEmptyArray) {
  Value doc = Value::object();
  doc.set("peers", Value::array());
  // Empty containers stay on one line as [] even in pretty mode, while non-empty ones open a new
  // indented line.
  EXPECT_EQ(doc.dump(true), "{\n  \"peers\": []\n}\n");
}

TEST(JsonDump, PrettyLayoutOfSettingsLikeDocument) {
  Value doc = Value::object();
  doc.set("format", Value("zorvane-config/1"));
  doc.set("display_name", Value("Desk"));
  doc.set("port", Value(47803));
  doc.set("pointer_speed", Value(1.5));
  doc.set("manual_peers", Value::array());
  Value& hotkeys = doc.set("hotkeys", Value::object());
  hotkeys.set("next", Value("Ctrl+Alt+Right"));
  Value& codes = hotkeys.set("codes", Value::array());
  codes.append(Value(17));
  codes.append(Value(Object{{"vk", Value(-2)}}));
  doc.set("edges", Value::object());
  doc.set("udp_beacon", Value(true));
  doc.set("theme", Value());
  const char* golden =
      "{\n"
      "  \"format\": \"zorvane-config/1\",\n"
      "  \"display_name\": \"Desk\",\n"
      "  \"port\": 47803,\n"
      "  \"pointer_speed\": 1.5,\n"
      "  \"manual_peers\": [],\n"
      "  \"hotkeys\": {\n"
      "    \"next\": \"Ctrl+Alt+Right\",\n"
      "    \"codes\": [\n"
      "      17,\n"
      "      {\n"
      "        \"vk\": -2\n"
      "      }\n"
      "    ]\n"
      "  },\n"
      "  \"edges\": {},\n"
      "  \"udp_beacon\": true,\n"
      "  \"theme\": null\n"
      "}\n";
  // Two spaces per level, ": " after each key, one member or element per line, the closing bracket
  // at the parent's indent, and a final newline.
  EXPECT_EQ(doc.dump(true), golden);
  // Reading the golden text and writing it again gives the same bytes.
  auto reread = parse(golden, nullptr);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->dump(true), golden);
  // Passes because port reads back as Int and pointer_speed as Double, matching how they were
  // built.
  EXPECT_TRUE(sameValue(*reread, doc));
}

TEST(JsonDump, DeeplyNestedValueFromCode) {
  constexpr int kDepth = 200'000;
  Value root = Value::array();
  Value* cursor = &root;
  // Each level appends an object to the current array and makes that object's k member a new
  // array, which becomes the cursor.
  for (int i = 0; i < kDepth; ++i) cursor = &cursor->append(Value::object())
                                                  .set("k", Value::array());
  const std::string text = root.dump(false);
  // Each level writes {"k":[ (6 bytes) before its inner content and }] (2 bytes) after it, and the
  // root adds [ and ], giving 2 + 8 × 200000 bytes. The only [] is the innermost array, at offset
  // 1 + 6N - 1 = 6N.
  EXPECT_EQ(text.size(), 2 + static_cast<std::size_t>(kDepth) * 8);
  EXPECT_EQ(text.substr(0, 10), "[{\"k\":[{\"k");
  EXPECT_EQ(text.find("[]"), static_cast<std::size_t>(kDepth) * 6);  // only the innermost
  EXPECT_EQ(text.substr(text.size() - 6), "}]}]}]");

  // Pretty text grows with the square of the depth; a moderate depth shows
  // the indentation still follows the depth.
  Value pretty = Value::array();
  cursor = &pretty;
  for (int i = 0; i < 500; ++i) cursor = &cursor->append(Value::array());
  cursor->append(Value(1));
  const std::string p = pretty.dump(true);
  // 500 arrays below the root put the 1 at depth 501, so it is indented by 1002 spaces.
  EXPECT_NE(p.find("\n" + std::string(2 * 501, ' ') + "1\n"), std::string::npos);
}

// ---------------------------------------------------------------- round trips

TEST(JsonRoundTrip, BuiltValueSurvivesBothModes) {
  Value doc = Value::object();
  // The s literal keeps the embedded NUL. The string also holds raw UTF-8 and a lone surrogate's
  // three bytes, which the writer copies and the reader takes back unchanged.
  doc.set("s", Value("tab\t nul\0 quote\" slash\\ \x01 \xF0\x9F\x98\x80 \xED\xA0\xBD"s));
  doc.set("ints", Value(Array{Value(0), Value(std::numeric_limits<int64_t>::min()),
                              Value(std::numeric_limits<int64_t>::max())}));
  // Each of these doubles prints exactly within six significant digits, so it reads back equal.
  doc.set("doubles", Value(Array{Value(2.5), Value(-0.125), Value(1.25e6), Value(3e-7)}));
  doc.set("nested", Value(Array{Value::object(), Value::array(),
                                Value(Object{{"", Value(false)}, {"x", Value()}})}));
  doc.set("dup", Value(1));
  Value dup = doc;  // shares storage; members below are visible through doc
  dup.set("k2", Value(true));
  for (bool pretty : {false, true}) {
    const std::string text = doc.dump(pretty);
    ParseError error;
    auto back = parse(text, &error);
    ASSERT_TRUE(back) << error.message << " at " << error.offset << " in " << text;
    EXPECT_TRUE(sameValue(*back, doc)) << text;
    // Writing the parsed tree again must give the same bytes.
    EXPECT_EQ(back->dump(pretty), text);
  }
}

TEST(JsonRoundTrip, CanonicalTextIsReproduced) {
  // Each text is already in the writer's form: compact spacing, six-digit doubles and escapes only
  // where required. So parse then dump returns it byte for byte, and the duplicate key a survives
  // in order.
  for (std::string text : {
           "null", "[1,-2,2.5,\"x\",true,false,null]", "{\"a\":{\"b\":[[],{}]},\"a\":0}",
           "\"\\u0000\\u001f\\b\\f\\n\\r\\t\\\"\\\\\"", "[1e+06,1.5e-07,0.123457,-9223372036854775808]",
           "\"\xE2\x82\xAC\xFF\"", "[null]",
       }) {
    auto value = parse(text, nullptr);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(value->dump(false), text);
  }
  // Text that is not in the writer's form reaches it after one round.
  auto value = parse(" { \"a\" : [ 1.0 , 0.1234567, \"\\u00e9\\/\" ] } ", nullptr);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->dump(false), "{\"a\":[1,0.123457,\"\xC3\xA9/\"]}");
}

}  // namespace
}  // namespace zorvane::json
