/*
 * Checks how Config is loaded from and saved to its JSON file: the exact default text and file
 * mode, parse and format errors with their positions, and how each member is read when its value
 * is of the wrong kind or out of range. ConfigTest gives each test a temporary folder and a
 * loadText helper that writes text, loads it and fails the test if loading fails. runFieldCases
 * applies loadText to a list of member snippets and their checks. Round trips compare a saved
 * Config with its reload, and the last test forces a save to fail to check its error and that the
 * old contents stay.
 */
#include "zorvane/core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "tests/support/temp_dir.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"
#include "zorvane/core/json_value.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;

// The exact bytes a default Config saves: two-space indents, members in fixed order and a final
// newline. pointer_speed is written as 1 yet reloads as a double.
constexpr const char* kDefaultFile = R"({
  "format": "zorvane-config/1",
  "display_name": "Zorvane",
  "port": 47803,
  "input_source": true,
  "hotkey_next": {
    "modifiers": 5,
    "usage": 79
  },
  "hotkey_prev": {
    "modifiers": 5,
    "usage": 80
  },
  "hotkey_emergency": {
    "modifiers": 7,
    "usage": 41
  },
  "remap_ctrl_to_cmd": true,
  "pointer_speed": 1,
  "clipboard_sync": false,
  "clipboard_images": false,
  "clipboard_max_bytes": 1048576,
  "allow_monitor_writes": false,
  "route_map": "",
  "profiles": "",
  "udp_beacon": true,
  "close_to_tray": true,
  "dark_mode": true,
  "edges": [],
  "manual_peers": [],
  "monitor_follow": {
    "enabled": false,
    "monitor": "",
    "monitor_name": "",
    "local_input": 0,
    "peer_inputs": []
  }
}
)";

struct ConfigTest : ::testing::Test {
  test::TempDir dir;
  fs::path path = dir / "config.json";

  // On a failed load the test is marked failed and defaults are returned, so the checks that
  // follow still run.
  Config loadText(const std::string& text) {
    test::writeText(path, text);
    Result<Config> c = loadConfig(path);
    EXPECT_TRUE(c) << text << " -> " << c.error();
    return c.value_or(Config{});
  }
};

TEST_F(ConfigTest, DefaultsAreWrittenByteForByteInFixedOrder) {
  Status saved = Config{}.save(path);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(test::readText(path), kDefaultFile);
  // Expects permission bits 0600: read and write for the owner only.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigTest, DefaultsRoundTripAndPointerSpeedOneReadsBackAsDouble) {
  ASSERT_TRUE(Config{}.save(path));
  Result<Config> loaded = loadConfig(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, Config{});
  EXPECT_EQ(loaded->pointer_speed, 1.0);
}

// A missing file is not an error: defaults come back with an empty error text, and no file is
// written.
TEST_F(ConfigTest, MissingFileGivesDefaultsAndCreatesNothing) {
  Result<Config> c = loadConfig(path);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, Config{});
  EXPECT_EQ(c.error(), "");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ConfigTest, TextThatIsNoObjectFails) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The reason with where it is, as an editor counts lines and columns, then
  // the file and the way out: the error screen is all the user sees of it.
  const Case cases[] = {
      {"", "unexpected end at line 1, column 1"},
      {"[]", "the top level is not an object"},
      {"\"text\"", "the top level is not an object"},
      {"{\"port\": 1,}", "expected key at line 1, column 12"},
      {"{} x", "trailing characters at line 1, column 4"},
      {"{\n  \"port\": 47800,\n  \"display_name\": \"Desk\"\n  \"udp_beacon\": false\n}",
       "expected , or } at line 4, column 3"},
      {"\xEF\xBB\xBF{\n\t\"display_name\": \"B\xC3\xA9ro\" x\n}", "expected , or } at line 2, column 25"},
  };
  // Columns count characters, not bytes, and a tab is one column. In the last case the tab is
  // column 1 and the two-byte é is column 20, so x lands on 25, and the leading UTF-8 byte-order
  // mark is accepted. In "{\"port\": 1,}" the closing brace is character 12.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::writeText(path, c.text);
    Result<Config> loaded = loadConfig(path);
    EXPECT_FALSE(loaded);
    // Every parse error has the same frame: the reason and position, then the file path, then the
    // way out.
    EXPECT_EQ(loaded.error(), std::string("config is not valid JSON: ") + c.error + " (" + pathToUtf8(path) +
                                  "). Correct the file, or remove it to start with the default settings.");
  }
}

// Settings a later version wrote would lose what it added at the next save:
// they stop the start as damaged settings do, and the file stays as it is.
TEST_F(ConfigTest, AFormatThisVersionCannotReadFails) {
  // 40 e-acutes (two UTF-8 bytes each): the cut at 60 bytes of the tag's
  // JSON text falls inside one and goes back to its start.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"format": "zorvane-config/2", "port": 3})", R"("zorvane-config/2")"},
      {R"({"format": "ZORVANE-CONFIG/1"})", R"("ZORVANE-CONFIG/1")"},
      {R"({"format": ""})", R"("")"},
      {R"({"format": 1})", "1"},
      {R"({"format": null})", "null"},
      {R"({"format": ["zorvane-config/1"]})", R"(["zorvane-config/1"])"},
      {"{\"format\": \"" + std::string(80, 'x') + "\"}", "\"" + std::string(59, 'x') + "..."},
      {"{\"format\": \"" + accents + "\"}", "\"" + accents.substr(0, 58) + "..."},
  };
  // The value shown is the tag's JSON text, quotes included, cut to 60 bytes plus "..." when
  // longer, so 80 x's show as a quote and 59 x's. Any tag other than the exact lower-case text is
  // refused, and so is any tag that is not a string.
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(text);
    test::writeText(path, text);
    Result<Config> loaded = loadConfig(path);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "config has a format this version of Zorvane cannot read: " + shown + " (" +
                                  pathToUtf8(path) +
                                  "). Use the version of Zorvane that wrote it, or remove the file to start with the "
                                  "default settings.");
    // The refused file must stay byte for byte as it was.
    EXPECT_EQ(test::readText(path), text);
  }
  // What this version writes, and a file written by hand without the tag.
  EXPECT_EQ(loadText(R"({"format": "zorvane-config/1", "port": 3})").port, 3);
  EXPECT_EQ(loadText(R"({"port": 3})").port, 3);
}

// Every member is optional, so an empty object changes nothing.
TEST_F(ConfigTest, EmptyObjectGivesDefaults) { EXPECT_EQ(loadText("{}"), Config{}); }

// One member of the file, and what the settings must hold after loading it.
struct FieldCase {
  const char* json;
  std::function<void(const Config&)> check;
};

// SCOPED_TRACE tags any failure with the snippet that caused it.
void runFieldCases(ConfigTest& t, const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.json);
    c.check(t.loadText(c.json));
  }
}

TEST_F(ConfigTest, NumbersAreCutToTheFieldWidth) {
  runFieldCases(*this, {
      {R"({"port": 47803.9})", [](const Config& c) { EXPECT_EQ(c.port, 47803); }},
      {R"({"port": 70000})", [](const Config& c) { EXPECT_EQ(c.port, 4464); }},
      {R"({"port": -1})", [](const Config& c) { EXPECT_EQ(c.port, 65535); }},
      {R"({"port": -1.9})", [](const Config& c) { EXPECT_EQ(c.port, 65535); }},
      {R"({"port": 1e5})", [](const Config& c) { EXPECT_EQ(c.port, 34464); }},
      // The most negative int64 is a double exactly and in range.
      {R"({"port": -9223372036854775808.0})", [](const Config& c) { EXPECT_EQ(c.port, 0); }},
      {R"({"port": 9223372036854775807})", [](const Config& c) { EXPECT_EQ(c.port, 65535); }},
      {R"({"clipboard_max_bytes": 4294967297})",
       [](const Config& c) { EXPECT_EQ(c.clipboard_max_bytes, 1u); }},
      {R"({"clipboard_max_bytes": 2048.99})",
       [](const Config& c) { EXPECT_EQ(c.clipboard_max_bytes, 2048u); }},
      {R"({"clipboard_max_bytes": -1})",
       [](const Config& c) { EXPECT_EQ(c.clipboard_max_bytes, 4294967295u); }},
      {R"({"pointer_speed": 2})", [](const Config& c) { EXPECT_EQ(c.pointer_speed, 2.0); }},
      {R"({"pointer_speed": 0.35})", [](const Config& c) { EXPECT_EQ(c.pointer_speed, 0.35); }},
      {R"({"monitor_follow": {"local_input": 65551.5}})",
       [](const Config& c) { EXPECT_EQ(c.monitor_follow.local_input, 15); }},
  });
}

// A value of the wrong kind is ignored and leaves that member at its default, so the string
// "false" and the numbers 0 and 1 are not read as bools. A duplicated key keeps its first value,
// and an empty display_name is kept. 9223372036854775808.0 is 2^63, one past int64, and
// -9223372036854777856.0 is the next double below -2^63.
TEST_F(ConfigTest, WrongKindsAndUnusableNumbersKeepDefaults) {
  const Config d;
  runFieldCases(*this, {
      {R"({"input_source": 0})", [](const Config& c) { EXPECT_TRUE(c.input_source); }},
      {R"({"dark_mode": "false"})", [](const Config& c) { EXPECT_TRUE(c.dark_mode); }},
      {R"({"clipboard_sync": 1})", [](const Config& c) { EXPECT_FALSE(c.clipboard_sync); }},
      {R"({"udp_beacon": false})", [](const Config& c) { EXPECT_FALSE(c.udp_beacon); }},
      {R"({"port": "8080"})", [d](const Config& c) { EXPECT_EQ(c.port, d.port); }},
      {R"({"port": true})", [d](const Config& c) { EXPECT_EQ(c.port, d.port); }},
      {R"({"port": null})", [d](const Config& c) { EXPECT_EQ(c.port, d.port); }},
      // Not finite, or beyond int64: no defined conversion, so no value.
      {R"({"port": 1e400})", [d](const Config& c) { EXPECT_EQ(c.port, d.port); }},
      {R"({"port": -1e400})", [d](const Config& c) { EXPECT_EQ(c.port, d.port); }},
      {R"({"port": 9223372036854775808.0})", [d](const Config& c) { EXPECT_EQ(c.port, d.port); }},
      {R"({"port": -9223372036854777856.0})",
       [d](const Config& c) { EXPECT_EQ(c.port, d.port); }},
      {R"({"clipboard_max_bytes": 1e300})",
       [d](const Config& c) { EXPECT_EQ(c.clipboard_max_bytes, d.clipboard_max_bytes); }},
      {R"({"pointer_speed": "fast"})", [](const Config& c) { EXPECT_EQ(c.pointer_speed, 1.0); }},
      {R"({"pointer_speed": 1e400})", [](const Config& c) { EXPECT_EQ(c.pointer_speed, 1.0); }},
      {R"({"display_name": 5})", [](const Config& c) { EXPECT_EQ(c.display_name, "Zorvane"); }},
      {R"({"display_name": ""})", [](const Config& c) { EXPECT_EQ(c.display_name, ""); }},
      {R"({"route_map": ["x"]})", [](const Config& c) { EXPECT_EQ(c.route_map, ""); }},
      {R"({"port": 1, "port": 2})", [](const Config& c) { EXPECT_EQ(c.port, 1); }},
  });
}

// Each member of a hotkey is read on its own, so a missing or unusable one keeps its default; next
// defaults to {5, 0x4F}. Modifiers wrap to 8 bits and usage to 16, so 257 gives 1 and 65616 gives
// 80. An emergency chord with fewer than three of bits 0 to 3 set falls back whole to {7, 0x29}: 3
// has two of them and 112 none, while 13 has three and 15 has four.
TEST_F(ConfigTest, HotkeyRules) {
  const Config d;
  runFieldCases(*this, {
      {R"({"hotkey_next": {"usage": 80}})",
       [](const Config& c) { EXPECT_EQ(c.hotkey_next, (Hotkey{5, 80})); }},
      {R"({"hotkey_next": {"modifiers": 2}})",
       [](const Config& c) { EXPECT_EQ(c.hotkey_next, (Hotkey{2, 0x4F})); }},
      {R"({"hotkey_next": {"modifiers": 257.8, "usage": 65616}})",
       [](const Config& c) { EXPECT_EQ(c.hotkey_next, (Hotkey{1, 80})); }},
      {R"({"hotkey_next": {"modifiers": "5", "usage": 1e400}})",
       [d](const Config& c) { EXPECT_EQ(c.hotkey_next, d.hotkey_next); }},
      {R"({"hotkey_next": [5, 80]})",
       [d](const Config& c) { EXPECT_EQ(c.hotkey_next, d.hotkey_next); }},
      // Next and previous are not checked.
      {R"({"hotkey_prev": {"modifiers": 0, "usage": 4}})",
       [](const Config& c) { EXPECT_EQ(c.hotkey_prev, (Hotkey{0, 4})); }},
      // The emergency chord needs three of Ctrl, Shift, Alt, GUI.
      {R"({"hotkey_emergency": {"modifiers": 3, "usage": 58}})",
       [](const Config& c) { EXPECT_EQ(c.hotkey_emergency, (Hotkey{7, 0x29})); }},
      {R"({"hotkey_emergency": {"modifiers": 13, "usage": 58}})",
       [](const Config& c) { EXPECT_EQ(c.hotkey_emergency, (Hotkey{13, 58})); }},
      {R"({"hotkey_emergency": {"modifiers": 15}})",
       [](const Config& c) { EXPECT_EQ(c.hotkey_emergency, (Hotkey{15, 0x29})); }},
      {R"({"hotkey_emergency": {"modifiers": 112, "usage": 58}})",
       [](const Config& c) { EXPECT_EQ(c.hotkey_emergency, (Hotkey{7, 0x29})); }},
      {R"({"hotkey_emergency": {"modifiers": 263}})",  // low 8 bits: 7
       [](const Config& c) { EXPECT_EQ(c.hotkey_emergency, (Hotkey{7, 0x29})); }},
  });
}

// A null pointer or a non-object value gives the fallback unchanged. The largest 8-bit modifiers
// and 16-bit usage survive a write and a read back.
TEST(Hotkey, JsonConversions) {
  const Hotkey fallback{6, 0x2C};
  EXPECT_EQ(hotkeyFromJson(nullptr, fallback), fallback);
  json::Value text("x");
  EXPECT_EQ(hotkeyFromJson(&text, fallback), fallback);
  EXPECT_EQ(hotkeyToJson(Hotkey{5, 0x4F}).dump(false), R"({"modifiers":5,"usage":79})");
  json::Value back = hotkeyToJson(Hotkey{255, 65535});
  EXPECT_EQ(hotkeyFromJson(&back, fallback), (Hotkey{255, 65535}));
}

// A list must be a JSON array, and an unusable element is dropped rather than the whole list.
// {"edge": "right"}, which has no peer, is dropped, as is the bare string "top". A peer of 5 or an
// edge of null is kept as empty text. manual_peers keeps only strings.
TEST_F(ConfigTest, ListsKeepUsableElementsOnly) {
  runFieldCases(*this, {
      {R"({"edges": [{"edge": "left", "peer": "abc"}, {"edge": "right"}, "top",
                     {"edge": "top", "peer": 5}, {"peer": "p", "edge": null}]})",
       [](const Config& c) {
         EXPECT_EQ(c.edges, (std::vector<EdgeBinding>{{"left", "abc"}, {"top", ""}, {"", "p"}}));
       }},
      {R"({"edges": {"edge": "left", "peer": "abc"}})",
       [](const Config& c) { EXPECT_TRUE(c.edges.empty()); }},
      {R"({"manual_peers": ["a:1", 5, null, "b:2", ["c:3"]]})",
       [](const Config& c) { EXPECT_EQ(c.manual_peers, (std::vector<std::string>{"a:1", "b:2"})); }},
      {R"({"manual_peers": "a:1"})", [](const Config& c) { EXPECT_TRUE(c.manual_peers.empty()); }},
  });
}

// Members of monitor_follow follow the same kind rules, so enabled 1 and monitor 4 keep their
// defaults. A peer_inputs entry needs a string peer and a usable number input, and inputs wrap to
// 16 bits. For the repeated peer "b", the later 65554 - 65536 = 18 replaces 17, unlike a repeated
// top-level key. A non-object monitor_follow keeps all its defaults.
TEST_F(ConfigTest, MonitorFollowMembers) {
  runFieldCases(*this, {
      {R"({"monitor_follow": {"enabled": 1, "monitor": 4, "monitor_name": "Dell"}})",
       [](const Config& c) {
         EXPECT_FALSE(c.monitor_follow.enabled);
         EXPECT_EQ(c.monitor_follow.monitor, "");
         EXPECT_EQ(c.monitor_follow.monitor_name, "Dell");
       }},
      {R"({"monitor_follow": {"enabled": true, "monitor": "0123456789abcdef",
           "peer_inputs": [{"peer": "b", "input": 17}, {"peer": "a", "input": 3.9},
                           {"peer": "b", "input": 65554}, {"peer": 5, "input": 1},
                           {"peer": "c"}, {"peer": "d", "input": 1e400}, "e", 7]}})",
       [](const Config& c) {
         EXPECT_TRUE(c.monitor_follow.enabled);
         EXPECT_EQ(c.monitor_follow.monitor, "0123456789abcdef");
         EXPECT_EQ(c.monitor_follow.peer_inputs,
                   (std::map<std::string, uint16_t>{{"a", 3}, {"b", 18}}));
       }},
      {R"({"monitor_follow": [true]})",
       [](const Config& c) { EXPECT_EQ(c.monitor_follow, MonitorFollowSettings{}); }},
  });
}

// peer_inputs is written sorted by peer id, so aa (18) comes before zz (17) although it was
// inserted second. display_name checks that an escaped quote and a non-ASCII character survive the
// round trip.
TEST_F(ConfigTest, FullSettingsRoundTripWithPeerInputsInIdOrder) {
  Config c;
  c.display_name = "Desk \xE2\x80\x94 \"left\"";
  c.port = 50000;
  c.input_source = false;
  c.hotkey_next = {9, 0x52};
  c.hotkey_emergency = {14, 0x4C};
  c.pointer_speed = 1.25;
  c.edges = {{"left", "aa"}, {"bottom", "bb"}};
  c.clipboard_sync = true;
  c.clipboard_max_bytes = 4096;
  c.route_map = "C:\\maps\\route-map.json";
  c.manual_peers = {"10.0.0.2:47803", "host:1"};
  c.dark_mode = false;
  c.monitor_follow = {true, "00ff00ff00ff00ff", "Dell U2720Q", 0x0F, {{"zz", 0x11}, {"aa", 0x12}}};
  ASSERT_TRUE(c.save(path));
  Result<Config> back = loadConfig(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  const std::string text = test::readText(path);
  EXPECT_LT(text.find("\"peer\": \"aa\",\n        \"input\": 18"),
            text.find("\"peer\": \"zz\",\n        \"input\": 17"));
  EXPECT_NE(text.find("\"pointer_speed\": 1.25,"), std::string::npos);
}

// Members Config does not know are read past and not kept, so a save drops them.
TEST_F(ConfigTest, UnknownMembersAreGoneAfterSave) {
  Config c = loadText(R"({"theme": "solarized", "port": 1234})");
  EXPECT_EQ(c.port, 1234);
  ASSERT_TRUE(c.save(path));
  const std::string text = test::readText(path);
  EXPECT_EQ(text.find("theme"), std::string::npos);
  EXPECT_NE(text.find("\"port\": 1234,"), std::string::npos);
}

TEST_F(ConfigTest, FailedSaveReportsPathAndKeepsOldFile) {
  // A non-empty folder in the file's place: the move fails (for root too).
  fs::create_directories(path / "blocker");
  test::writeText(path / "blocker" / "old", "{\"port\": 1}");
  Config c;
  c.port = 2;
  Status saved = c.save(path);
  EXPECT_FALSE(saved);
  // The error quotes the path and the system's message for the failure.
  EXPECT_EQ(saved.error(), "could not write " + pathToUtf8(path) + ": Is a directory");
  // The folder's contents are untouched, so the save never replaced what was at the path.
  EXPECT_EQ(test::readText(path / "blocker" / "old"), "{\"port\": 1}");
}

}  // namespace
}  // namespace zorvane::core
