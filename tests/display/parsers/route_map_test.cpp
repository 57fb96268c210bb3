/*
 * Exercises route map parsing, lookup and return-path explanations. JSON text goes through
 * parseJson into a json::Value, then parseRouteMap turns it into a vector of RouteEntry or into
 * one error string. The parsed entries are then stored in RouteMap::entries, where find,
 * routesForMonitor and explainReturnPath read them. The cases pin down which error wins when
 * several faults are present, how 'input' values are read, and the exact sentences built for
 * return paths.
 */
#include "zorvane/display/route_map.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "zorvane/core/json.h"

namespace zorvane::display {
namespace {

// A failed parse is recorded as a non-fatal failure naming the message and the text. A default
// json::Value is then returned, so the caller's own checks still run and fail visibly.
json::Value parseJson(const std::string& text) {
  json::ParseError error;
  auto value = json::parse(text, &error);
  EXPECT_TRUE(value.has_value()) << error.message << " in " << text;
  return value.value_or(json::Value());
}

// A map file with the given routes array text.
std::string file(const std::string& routes) {
  // Only the routes array varies between cases; it is spliced in unchecked, so a malformed
  // argument shows up as a parse failure in parseJson rather than here.
  return R"({"format":"zorvane-route-map/1","routes":)" + routes + "}";
}

// The cases move from the top-level shape, through the format tag and the routes member, down to
// single entry fields. An empty computer string is treated like a missing one, and so is a
// non-string value.
TEST(RouteMapTest, FileLevelErrors) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"[]", "route map must be a JSON object"},
      {"\"zorvane-route-map/1\"", "route map must be a JSON object"},
      {R"({"routes":[]})", "unknown route map format (expected zorvane-route-map/1)"},
      {R"({"format":1,"routes":[]})", "unknown route map format (expected zorvane-route-map/1)"},
      {R"({"format":"zorvane-route-map/2","routes":[]})",
       "unknown route map format (expected zorvane-route-map/1)"},
      {R"({"format":"zorvane-route-map/1"})", "route map has no 'routes' array"},
      {R"({"format":"zorvane-route-map/1","routes":{}})", "route map has no 'routes' array"},
      {file("[1]"), "route entry is not an object"},
      {file(R"([{"computer":"","monitor_key":"k"}])"), "route entry needs 'computer' and 'monitor_key'"},
      {file(R"([{"computer":"A"}])"), "route entry needs 'computer' and 'monitor_key'"},
      {file(R"([{"computer":7,"monitor_key":"k"}])"), "route entry needs 'computer' and 'monitor_key'"},
      {file(R"([{"computer":"A","monitor_key":"k","input":true}])"),
       "route entry has an invalid 'input' for A"},
  };
  for (const Case& c : cases) {
    // The sentinel proves that parseRouteMap overwrites the error on failure instead of leaving
    // the caller's text in place.
    std::string error = "untouched";
    EXPECT_FALSE(parseRouteMap(parseJson(c.text), &error).has_value()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_FALSE(parseRouteMap(parseJson(c.text), nullptr).has_value());  // a null error pointer is fine
  }
}

// The first entry is valid, yet the second one lacking 'computer' makes the whole result empty; no
// partial list is returned.
TEST(RouteMapTest, OneBadEntryRejectsTheWholeFile) {
  std::string error;
  const auto entries = parseRouteMap(
      parseJson(file(R"([{"computer":"A","monitor_key":"k","input":15},{"monitor_key":"k"}])")), &error);
  EXPECT_FALSE(entries.has_value());
  EXPECT_EQ(error, "route entry needs 'computer' and 'monitor_key'");
}

// Every case holds more than one fault, and only the text of the earliest fault in check order may
// come back.
TEST(RouteMapTest, TheFirstErrorIsTheOneReported) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      // File-level checks come in a fixed order.
      {R"({"routes":5})", "unknown route map format (expected zorvane-route-map/1)"},
      {R"({"format":"zorvane-route-map/1","routes":[1,{"computer":""}]})", "route entry is not an object"},
      // Within an entry the missing keys are judged before the input.
      {file(R"([{"monitor_key":"k","input":"bad"}])"), "route entry needs 'computer' and 'monitor_key'"},
      // Across entries the earlier one decides.
      {file(R"([{"computer":"A","monitor_key":"k","input":-1},{"computer":""},7])"),
       "route entry has an invalid 'input' for A"},
      {file(R"([{"computer":"A","monitor_key":"k"},{"computer":"B","monitor_key":"k","input":[]},
                {"computer":"C","monitor_key":"k","input":{}}])"),
       "route entry has an invalid 'input' for B"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseRouteMap(parseJson(c.text), &error).has_value()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// An empty routes array is a success with zero entries, and the error string stays empty.
TEST(RouteMapTest, EmptyRoutesAndTheOlderFormatTag) {
  std::string error;
  auto entries = parseRouteMap(parseJson(file("[]")), &error);
  ASSERT_TRUE(entries.has_value());
  EXPECT_TRUE(entries->empty());
  EXPECT_TRUE(error.empty());

  // The error string is reused without a reset, so this second call is judged only by its success
  // and its size.
  entries = parseRouteMap(
      parseJson(R"({"format":"tamblin-route-map/1","routes":[{"computer":"A","monitor_key":"k"}]})"), &error);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 1u);
}

// Entry A sets every known member and adds an unknown 'extra' key, which is ignored. Entry B gives
// wrong-typed values, which fall back to their defaults instead of rejecting the file.
TEST(RouteMapTest, EntryMembers) {
  const auto entries = parseRouteMap(parseJson(file(R"([
    {"computer":"A","monitor_key":"0123456789abcdef","monitor_name":"DELL U2415","input":15,
     "port":"DP 1","reads_when_active":true,"reads_when_inactive":true,"link_when_inactive":true,
     "write_verified":true,"evidence":"switched twice","notes":"desk","extra":[1,2]},
    {"computer":"B","monitor_key":"0123456789abcdef","monitor_name":5,"input":null,
     "write_verified":"true","reads_when_active":1,"port":null}
  ])")), nullptr);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  const RouteEntry& a = (*entries)[0];
  EXPECT_EQ(a.computer, "A");
  EXPECT_EQ(a.monitor_key, "0123456789abcdef");
  EXPECT_EQ(a.monitor_name, "DELL U2415");
  // The JSON number 15 is 0x0F.
  EXPECT_EQ(a.input, std::optional<uint16_t>(0x0F));
  EXPECT_EQ(a.port, "DP 1");
  EXPECT_TRUE(a.reads_when_active && a.reads_when_inactive && a.link_when_inactive && a.write_verified);
  EXPECT_EQ(a.evidence, "switched twice");
  EXPECT_EQ(a.notes, "desk");
  const RouteEntry& b = (*entries)[1];
  // A number given for monitor_name leaves the name empty; it is not turned into text.
  EXPECT_TRUE(b.monitor_name.empty());
  EXPECT_FALSE(b.input.has_value());  // null is absent, not an error
  EXPECT_FALSE(b.write_verified);     // only JSON true counts
  EXPECT_FALSE(b.reads_when_active);
  EXPECT_TRUE(b.port.empty());
}

// Numbers are range-checked and then truncated toward zero. Strings allow leading white space, an
// optional sign, and a 0x or 0X hex prefix, a leading-zero octal form or plain decimal, and must
// be read to the end. For example, octal "021" is 2*8+1 = 17 = 0x11, and "0x11" is also 17.
// Strings are read as 32-bit unsigned values before being checked against 16 bits.
TEST(RouteMapTest, InputValues) {
  struct Case {
    const char* json;
    std::optional<uint16_t> want;
  };
  const Case cases[] = {
      {"17", 0x11},
      {"17.9", 0x11},
      {"\"0x11\"", 0x11},
      {"\"0X11\"", 0x11},
      {"\"021\"", 0x11},
      {"\"17\"", 0x11},
      {"\" \\t17\"", 0x11},  // leading white space is allowed
      {"\"+17\"", 0x11},
      {"0", 0},
      {"65535", 0xFFFF},
      {"\"0xFFFF\"", 0xFFFF},
      {"\"0\"", 0},
      {"\"-0\"", 0},
      {"-0.9", 0},      // above -1: truncates to 0
      {"65535.99", 0xFFFF},
      {"1e3", 1000},
      {"\"\"", std::nullopt},
      {"\"0x11 \"", std::nullopt},  // trailing white space
      {"\"-1\"", std::nullopt},     // minus one reads as 0xFFFFFFFF
      {"\"0x\"", std::nullopt},
      {"\"09\"", std::nullopt},  // not octal
      {"\"17x\"", std::nullopt},
      {"\" \"", std::nullopt},
      {"\"99999999999999999999\"", std::nullopt},  // saturates at 0xFFFFFFFF
      {"\"0x10000\"", std::nullopt},
      {"65536", std::nullopt},
      {"-1", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"true", std::nullopt},
      {"[17]", std::nullopt},
      {"{\"v\":17}", std::nullopt},
      // Doubles are range-checked before truncation: outside (-1, 65536) a
      // conversion to an integer could be undefined.
      {"-1.0", std::nullopt},
      {"-1.5", std::nullopt},
      {"65536.0", std::nullopt},
      {"1e300", std::nullopt},
      {"-1e300", std::nullopt},
      {"1e400", std::nullopt},  // read as infinity
  };
  for (const Case& c : cases) {
    // Wrapping each literal as the 'input' member lets find supply the same member pointer that
    // the route parser would pass to parseRouteInput.
    const json::Value v = parseJson(std::string("{\"input\":") + c.json + "}");
    EXPECT_EQ(parseRouteInput(v.find("input")), c.want) << c.json;
  }
  // A null pointer stands for an absent member; a NaN double must not pass the range check.
  EXPECT_FALSE(parseRouteInput(nullptr).has_value());
  const json::Value nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(parseRouteInput(&nan).has_value());
  // Worked: 4294967296 - 4294901761 = 65535, which fits in 16 bits and is accepted.
  const json::Value negativeWrap("-4294901761");  // negated modulo 2^32 lands on 0xFFFF
  EXPECT_EQ(parseRouteInput(&negativeWrap), std::optional<uint16_t>(0xFFFF));
}

// Entries 0 and 3 share computer A and monitor m1. find stops at entry 0 (input 1), while
// routesForMonitor keeps every match, duplicates included, in file order.
TEST(RouteMapTest, FindAndRoutesForMonitorReturnTheFirstInFileOrder) {
  RouteMap map;
  map.entries = *parseRouteMap(parseJson(file(R"([
    {"computer":"A","monitor_key":"m1","input":1},
    {"computer":"B","monitor_key":"m1","input":2},
    {"computer":"A","monitor_key":"m2","input":3},
    {"computer":"A","monitor_key":"m1","input":4}
  ])")), nullptr);
  ASSERT_NE(map.find("A", "m1"), nullptr);
  EXPECT_EQ(map.find("A", "m1")->input, std::optional<uint16_t>(1));
  // Computer names are matched exactly, so a change of letter case finds nothing.
  EXPECT_EQ(map.find("a", "m1"), nullptr);  // byte comparison
  EXPECT_EQ(map.find("A", "m3"), nullptr);
  const auto routes = map.routesForMonitor("m1");
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0]->computer, "A");
  EXPECT_EQ(routes[1]->computer, "B");
  EXPECT_EQ(routes[2]->input, std::optional<uint16_t>(4));
  EXPECT_TRUE(map.routesForMonitor("none").empty());
}

// A rejected routes array fails the test with its error and leaves the map with no entries, so
// later checks run against an empty map.
RouteMap mapOf(const std::string& routes) {
  RouteMap map;
  std::string error;
  auto entries = parseRouteMap(parseJson(file(routes)), &error);
  EXPECT_TRUE(entries.has_value()) << error;
  map.entries = entries.value_or(std::vector<RouteEntry>{});
  return map;
}

// From these cases: the asking computer's own entry gives the home input named in the sentence.
// The entry on the target input must be readable while active and write-verified, and other
// entries count if they can link and read while inactive and are write-verified. Inputs are
// compared by low byte.
TEST(RouteMapTest, ReturnPathExplanations) {
  // A sits on 15 (0x0F) and is verified while active; B sits on 17 (0x11) and is verified while
  // inactive.
  const std::string verified = R"([
    {"computer":"A","monitor_key":"m","input":15,"reads_when_active":true,"write_verified":true},
    {"computer":"B","monitor_key":"m","input":17,"link_when_inactive":true,"reads_when_inactive":true,
     "write_verified":true}])";
  // The same inputs as above with no flags, so no computer qualifies.
  const std::string bare = R"([
    {"computer":"A","monitor_key":"m","input":15},
    {"computer":"B","monitor_key":"m","input":17}])";
  struct Case {
    const char* name;
    std::string routes;
    const char* computer;
    uint16_t target;
    bool has;
    std::string explanation;
    std::vector<std::string> verified;
  };
  // In the last-entry case D's input 271 is 0x10F, whose low byte is 0x0F, so D counts as being on
  // the target; as the later entry on that input it is the one judged. Likewise 0x0111 matches B's
  // home 0x11, which makes it B's own input.
  const Case cases[] = {
      {"verified both", verified, "B", 0x0F, true,
       "Verified return path: A, B can switch the monitor back to 0x11.", {"A", "B"}},
      {"no flags", bare, "B", 0x0F, false,
       "After switching to 0x0F, no computer has a VERIFIED way to switch the monitor back to 0x11 (B). "
       "'A' has no verified DDC/CI path to this monitor.",
       {}},
      {"own input by low byte", verified, "B", 0x0111, true,
       "Target is this computer's own input; the switch keeps the monitor here.", {}},
      {"no route", verified, "C", 0x0F, false, "No route recorded for computer 'C' on this monitor.", {}},
      {"input unknown", R"([{"computer":"C","monitor_key":"m"}])", "C", 0x0F, false,
       "The input 'C' is cabled to is not known yet, so there is nothing to return to.", {}},
      {"nobody on target", bare, "B", 0x12, false,
       "After switching to 0x12, no computer has a VERIFIED way to switch the monitor back to 0x11 (B). "
       "No computer is recorded on input 0x12.",
       {}},
      {"target reads but unverified",
       R"([{"computer":"A","monitor_key":"m","input":15,"reads_when_active":true},
           {"computer":"B","monitor_key":"m","input":17}])",
       "B", 0x0F, false,
       "After switching to 0x0F, no computer has a VERIFIED way to switch the monitor back to 0x11 (B). "
       "'A' has not had a verified switch yet.",
       {}},
      {"home judged like any other entry",
       R"([{"computer":"A","monitor_key":"m","input":15},
           {"computer":"B","monitor_key":"m","input":17,"link_when_inactive":true,
            "reads_when_inactive":true,"write_verified":true}])",
       "B", 0x0F, true, "Verified return path: B can switch the monitor back to 0x11.", {"B"}},
      {"target is the last entry on that input",
       R"([{"computer":"A","monitor_key":"m","input":15,"reads_when_active":true,"write_verified":true},
           {"computer":"D","monitor_key":"m","input":271},
           {"computer":"B","monitor_key":"m","input":17}])",
       "B", 0x0F, false,
       "After switching to 0x0F, no computer has a VERIFIED way to switch the monitor back to 0x11 (B). "
       "'D' has no verified DDC/CI path to this monitor.",
       {}},
      {"other monitors ignored",
       R"([{"computer":"X","monitor_key":"other","input":15,"link_when_inactive":true,
            "reads_when_inactive":true,"write_verified":true,"reads_when_active":true},
           {"computer":"B","monitor_key":"m","input":17}])",
       "B", 0x0F, false,
       "After switching to 0x0F, no computer has a VERIFIED way to switch the monitor back to 0x11 (B). "
       "No computer is recorded on input 0x0F.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The monitor key is always "m", so entries for other keys play no part.
    const ReturnPathExplanation r = explainReturnPath(mapOf(c.routes), "m", c.computer, c.target);
    EXPECT_EQ(r.hasReturnPath, c.has);
    EXPECT_EQ(r.explanation, c.explanation);
    EXPECT_EQ(r.verifiedComputers, c.verified);
    // The fallback text is the same in every case, whether or not a path exists.
    EXPECT_EQ(r.fallback, "Use the monitor's own input button");
  }
}

// The parser refuses empty computer ids, but a map can be built in code; the
// sentence must still list exactly verifiedComputers, one separator apiece.
TEST(RouteMapTest, ReturnPathJoinKeepsEmptyComputerIds) {
  // Builds an entry with all three inactive-path flags set, so it qualifies whatever its input.
  auto verifiedEntry = [](std::string computer, uint16_t input) {
    RouteEntry e;
    e.computer = std::move(computer);
    e.monitor_key = "m";
    e.input = input;
    e.link_when_inactive = true;
    e.reads_when_inactive = true;
    e.write_verified = true;
    return e;
  };
  RouteMap map;
  // B's own input 0x12 is the home input; the two unnamed entries are not on target 0x0F but still
  // qualify through their inactive-path flags.
  map.entries = {verifiedEntry("", 0x11), verifiedEntry("B", 0x12), verifiedEntry("", 0x13)};
  const ReturnPathExplanation r = explainReturnPath(map, "m", "B", 0x0F);
  EXPECT_TRUE(r.hasReturnPath);
  EXPECT_EQ(r.verifiedComputers, (std::vector<std::string>{"", "B", ""}));
  // Joining "", "B" and "" with ", " gives ", B, ", and the sentence's following space produces
  // the double space before 'can'.
  EXPECT_EQ(r.explanation, "Verified return path: , B,  can switch the monitor back to 0x12.");
}

// Only the low 8 bits are kept, printed as two upper-case hex digits after 0x; 0xFFAB gives 0xAB,
// and zero is padded to 0x00.
TEST(RouteMapTest, HexLowByte) {
  EXPECT_EQ(hexLowByte(0x0F), "0x0F");
  EXPECT_EQ(hexLowByte(0x0111), "0x11");
  EXPECT_EQ(hexLowByte(0xFFAB), "0xAB");
  EXPECT_EQ(hexLowByte(0), "0x00");
}

}  // namespace
}  // namespace zorvane::display
