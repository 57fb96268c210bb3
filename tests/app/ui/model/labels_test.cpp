// The words the window shows for codes, states, platforms, names and peer
// addresses.
#include "app/src/ui/model/labels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/theme/theme.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

// Only the low byte of the code picks the name: 0x111 reads as HDMI 1, 0x10F as DisplayPort 1 and
// 0xAB00 as "Input 0x00". A low byte with no name, such as 0x00, 0x13, 0x1C or 0xFF, falls back to
// "Input 0x" plus two upper-case hex digits.
TEST(Labels, InputNames) {
  const struct {
    unsigned code;
    const char* name;
  } cases[] = {
      {0x01, "VGA 1"},         {0x03, "DVI 1"},         {0x07, "S-Video 1"},     {0x09, "Tuner 1"},
      {0x0C, "Component 1"},   {0x0E, "Component 3"},   {0x0F, "DisplayPort 1"}, {0x10, "DisplayPort 2"},
      {0x11, "HDMI 1"},        {0x12, "HDMI 2"},        {0x1B, "USB-C"},         {0x1C, "Input 0x1C"},
      {0x00, "Input 0x00"},    {0x13, "Input 0x13"},    {0xFF, "Input 0xFF"},    {0x111, "HDMI 1"},
      {0x10F, "DisplayPort 1"}, {0xAB00, "Input 0x00"},
  };
  // std::hex makes a failure note print the code in hex, so 0x111 shows as 111 and can be matched
  // with its row in the table.
  for (const auto& c : cases) EXPECT_EQ(inputName(c.code), c.name) << std::hex << c.code;
}

// Only a lower-case "0x" followed by exactly two hex digits of either case is rewritten, so "0x1b"
// becomes USB-C. "0X11", the three-digit "0x111", the one-digit "0x1", "0x1g" and a bare trailing
// "0x" are left as written.
TEST(Labels, InputCodesInTexts) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Switched from 0x0F to 0x11.", "Switched from DisplayPort 1 to HDMI 1."},
      {"choose 0x1b)", "choose USB-C)"},
      {"0x11", "HDMI 1"},
      {"0X11 stays", "0X11 stays"},
      {"0x111 has three digits", "0x111 has three digits"},
      {"0x1 has one", "0x1 has one"},
      {"0x1g", "0x1g"},
      {"ends in 0x", "ends in 0x"},
      {"0x0F0x11", "0x0FHDMI 1"},  // the first code runs into a third hex digit
      {"0x0F,0x11", "DisplayPort 1,HDMI 1"},
      {"", ""},
  };
  // Text with no code, including the empty string, comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(humanizeInputCodes(c.text), c.expected) << c.text;
}

// Several spellings share one label: "DP" and "displayport" both give DisplayPort, and "usbc",
// "USB-C" and "thunderbolt" all give USB-C. Empty and "Unknown" become "External", while any other
// kind, including near spellings such as "usb_c" and "embedded_displayport", is shown exactly as
// given.
TEST(Labels, ConnectorsAndDdcStates) {
  const struct {
    const char* kind;
    const char* label;
  } connectors[] = {
      {"displayport", "DisplayPort"}, {"DP", "DisplayPort"}, {"HDMI", "HDMI"},       {"usbc", "USB-C"},
      {"USB-C", "USB-C"},             {"thunderbolt", "USB-C"}, {"dvi", "DVI"},      {"vga", "VGA"},
      {"internal", "Built-in"},       {"", "External"},      {"Unknown", "External"}, {"Wireless", "Wireless"},
      {"usb_c", "usb_c"},             {"embedded_displayport", "embedded_displayport"},
  };
  for (const auto& c : connectors) EXPECT_EQ(connectorLabel(c.kind), c.label) << c.kind;

  // Only the codes 1 to 4 have their own label; 0, 5 and negative values all read "Unknown".
  const struct {
    int state;
    const char* label;
  } states[] = {{1, "DDC active"}, {2, "No DDC"}, {3, "Checking"}, {4, "Disconnected"}, {0, "Unknown"}, {5, "Unknown"},
                {-1, "Unknown"}};
  for (const auto& c : states) EXPECT_EQ(ddcStatusLabel(c.state), c.label) << c.state;
}

// The states 9 and -3 lie outside the named values, and both must read "Offline" in the muted text
// colour. Name and colour therefore fall back together, and Connecting and Pairing share the
// warning colour.
TEST(Labels, PeerStatesAndTheirColours) {
  test::UiHarness ui;  // the window's context and its dark palette
  // The expected colours are taken from a palette built the same way, so each case names a palette
  // role rather than raw numbers.
  const Palette p = makePalette(true);
  const struct {
    int state;
    const char* name;
    ImVec4 color;
  } cases[] = {
      {0, "Offline", p.textMuted}, {1, "Connecting", p.warning}, {2, "Pairing", p.warning},
      {3, "Online", p.success},    {9, "Offline", p.textMuted},  {-3, "Offline", p.textMuted},
  };
  for (const auto& c : cases) {
    // The cast lets out-of-range ints such as 9 and -3 reach both functions as PeerState values.
    const auto state = static_cast<core::PeerState>(c.state);
    EXPECT_STREQ(ui::peerStateName(state), c.name) << c.state;
    const ImVec4 color = ui::peerStateColor(state);
    // The colours are compared component by component with exact float equality, because both
    // sides should be the very same palette value.
    EXPECT_EQ(color.x, c.color.x) << c.state;
    EXPECT_EQ(color.y, c.color.y) << c.state;
    EXPECT_EQ(color.z, c.color.z) << c.state;
    EXPECT_EQ(color.w, c.color.w) << c.state;
  }
}

// Only exact lower-case names are recognised: "Windows" and "MacOS" come back as written.
// "unsupported" and "headless" read as Linux. Only "windows" gets the Display icon and only
// "macos" gets Apple; every other platform, the empty one included, gets Laptop.
TEST(Labels, Platforms) {
  const struct {
    const char* platform;
    const char* label;
    int icon;
  } cases[] = {
      {"windows", "Windows", Display}, {"macos", "macOS", Apple},  {"demo", "Demo", Laptop},
      {"unsupported", "Linux", Laptop}, {"headless", "Linux", Laptop}, {"linux", "Linux", Laptop},
      {"Linux", "Linux", Laptop},       {"Windows", "Windows", Laptop},
      {"MacOS", "MacOS", Laptop},      {"", "", Laptop},             {"freebsd", "freebsd", Laptop},
  };
  for (const auto& c : cases) {
    // The label and the icon are checked for the same input so that they cannot disagree about a
    // platform.
    EXPECT_EQ(platformLabel(c.platform), c.label) << c.platform;
    EXPECT_EQ(platformIconKind(c.platform), c.icon) << c.platform;
  }
}

// One trailing lower-case ".local" is removed, and only when something comes before it. ".local",
// "local" and "Mac.LOCAL" stay whole, and "x.local.local" loses just the last one.
TEST(Labels, NamesAndShortIds) {
  const struct {
    const char* name;
    const char* stripped;
  } names[] = {{".local", ".local"}, {"a.local", "a"}, {"Studio-Mac.local", "Studio-Mac"}, {"Mac.LOCAL", "Mac.LOCAL"},
               {"local", "local"},   {"", ""},         {"x.local.local", "x.local"}};
  for (const auto& c : names) EXPECT_EQ(stripLocalSuffix(c.name), c.stripped) << c.name;

  // The first eight characters are kept; ids of eight characters or fewer, the empty id included,
  // come back whole.
  EXPECT_EQ(shortPeerId("a1b2c3d4e5f60718"), "a1b2c3d4");
  EXPECT_EQ(shortPeerId("a1b2c3d4"), "a1b2c3d4");
  EXPECT_EQ(shortPeerId("a1b"), "a1b");
  EXPECT_EQ(shortPeerId(""), "");
}

// Shortened ids of one set never read the same for two different ids.
TEST(Labels, DistinctShortIds) {
  const struct {
    const char* name;
    std::vector<std::string> ids;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"differ after the eighth character", {"remote-000", "remote-001"},
       {{"remote-000", "remote-000"}, {"remote-001", "remote-001"}}},
      {"differ early: eight characters", {"a1b2c3d4e5f6", "ffeeddccbbaa"},
       {{"a1b2c3d4e5f6", "a1b2c3d4"}, {"ffeeddccbbaa", "ffeeddcc"}}},
      {"one past the longest shared start", {"DEL-A1B2-1234-XYZ", "DEL-A1B2-1299-XYZ", "LG-27GP-0002"},
       {{"DEL-A1B2-1234-XYZ", "DEL-A1B2-123"}, {"DEL-A1B2-1299-XYZ", "DEL-A1B2-129"}, {"LG-27GP-0002", "LG-27GP-"}}},
      {"an id that starts another stays whole", {"monitor-1", "monitor-10"},
       {{"monitor-1", "monitor-1"}, {"monitor-10", "monitor-10"}}},
      {"short ids and duplicates", {"abc", "abc", ""}, {{"abc", "abc"}, {"", ""}}},
      // "\xD0\x9C" is one character: the cut falls after it, not inside it.
      {"never inside a character", {"mon-\xD0\x9C\xD0\x9C-1", "mon-\xD0\x9C\xD0\x9C-2", "zzzzzzz\xD0\x9Cx"},
       {{"mon-\xD0\x9C\xD0\x9C-1", "mon-\xD0\x9C\xD0\x9C-1"},
        {"mon-\xD0\x9C\xD0\x9C-2", "mon-\xD0\x9C\xD0\x9C-2"},
        {"zzzzzzz\xD0\x9Cx", "zzzzzzz\xD0\x9C"}}},
  };
  // Each id keeps one character past the longest start it shares with any other id, and at least
  // eight characters. "DEL-A1B2-1234-XYZ" and "DEL-A1B2-1299-XYZ" share 11 characters, so each
  // keeps 12. "LG-27GP-0002" shares nothing and keeps 8. Duplicates collapse into one map key, and
  // ids too short to cut stay whole.
  for (const auto& c : cases) EXPECT_EQ(distinctShortIds(c.ids), c.expected) << c.name;
}

// The ends a place keeps when it shortens names of one list: where they
// first differ, from the start of that word.
TEST(Labels, DistinguishingEndsAreWhereNamesOfAListDiffer) {
  const struct {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::size_t> expected;
  } cases[] = {
      {"differ in their last word", {"Studio-Render-Node-0000001", "Studio-Render-Node-0000002", "Laptop"}, {7, 7, 0}},
      {"a title's short id", {"DELL U2723QE \xC2\xB7 1a2b3c4d", "DELL U2723QE \xC2\xB7 1a2bffff"}, {8, 8}},
      {"the most like it counts", {"Desk-A-1", "Desk-A-2", "Desk-B-1"}, {1, 1, 3}},
      {"nothing shared", {"Mac Studio", "Laptop"}, {0, 0}},
      {"one holds another whole at its start", {"Speakers", "Speakers 2"}, {0, 2}},
      {"one word: from the character", {"Speakers0001", "Speakers0002"}, {1, 1}},
      // "\xD0\x9C" and "\xD0\x9D" differ in their second byte: the end starts at the first.
      {"never inside a character", {"\xD0\x9C\xD0\x9C", "\xD0\x9C\xD0\x9D"}, {2, 2}},
      {"the same name twice tells nothing", {"Speakers", "Speakers"}, {0, 0}},
  };
  // Each number is the length in bytes of the end kept from a name, judged against the other name
  // that shares the longest start with it. "Desk-B-1" is judged against "Desk-A-1"; they differ at
  // "B", so the end "B-1" gives 3. "Speakers" holds nothing past "Speakers 2" and gets 0, while
  // the longer name keeps " 2", which gives 2.
  for (const auto& c : cases) EXPECT_EQ(distinguishingEnds(c.names), c.expected) << c.name;
}

// Monitors shown together never read the same: the display layer names
// every monitor whose EDID names nothing "Unknown monitor".
TEST(Labels, MonitorTitlesTellMonitorsApart) {
  // The separator placed between a repeated title and its short id. Building it as a std::string
  // lets the expected titles be written with +.
  const std::string dot = " \xC2\xB7 ";
  const struct {
    const char* name;
    std::vector<MonitorNaming> monitors;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"names that differ stay as given", {{"DEL-A1B2-1234", "DELL U2723QE"}, {"LG-27GP-0002", "LG 27GP850"}},
       {{"DEL-A1B2-1234", "DELL U2723QE"}, {"LG-27GP-0002", "LG 27GP850"}}},
      {"no name: the short id", {{"a1b2c3d4e5f6", ""}, {"ffeeddccbbaa", "LG 27GP850"}},
       {{"a1b2c3d4e5f6", "Display a1b2c3d4"}, {"ffeeddccbbaa", "LG 27GP850"}}},
      {"one unknown monitor alone stays as the display layer named it",
       {{"a1b2c3d4e5f6", "Unknown monitor"}, {"ffeeddccbbaa", "LG 27GP850"}},
       {{"a1b2c3d4e5f6", "Unknown monitor"}, {"ffeeddccbbaa", "LG 27GP850"}}},
      {"the same name: each with its short id",
       {{"a1b2c3d4e5f6", "Unknown monitor"}, {"ffeeddccbbaa", "Unknown monitor"}, {"0123456789ab", "LG 27GP850"}},
       {{"a1b2c3d4e5f6", "Unknown monitor" + dot + "a1b2c3d4"},
        {"ffeeddccbbaa", "Unknown monitor" + dot + "ffeeddcc"},
        {"0123456789ab", "LG 27GP850"}}},
      {"short ids kept distinct where the ids share a start",
       {{"remote-000", "Unknown monitor"}, {"remote-001", "Unknown monitor"}},
       {{"remote-000", "Unknown monitor" + dot + "remote-000"},
        {"remote-001", "Unknown monitor" + dot + "remote-001"}}},
      {"names in other scripts compare as written",
       {{"a1b2c3d4e5f6", "\xD0\x9C\xD0\xBE\xD0\xBD\xD0\xB8\xD1\x82\xD0\xBE\xD1\x80"},
        {"ffeeddccbbaa", "\xD0\x9C\xD0\xBE\xD0\xBD\xD0\xB8\xD1\x82\xD0\xBE\xD1\x80"}},
       {{"a1b2c3d4e5f6", "\xD0\x9C\xD0\xBE\xD0\xBD\xD0\xB8\xD1\x82\xD0\xBE\xD1\x80" + dot + "a1b2c3d4"},
        {"ffeeddccbbaa", "\xD0\x9C\xD0\xBE\xD0\xBD\xD0\xB8\xD1\x82\xD0\xBE\xD1\x80" + dot + "ffeeddcc"}}},
      {"a name equal to another's fallback", {{"a1b2c3d4e5f6", ""}, {"ffeeddccbbaa", "Display a1b2c3d4"}},
       {{"a1b2c3d4e5f6", "Display a1b2c3d4" + dot + "a1b2c3d4"},
        {"ffeeddccbbaa", "Display a1b2c3d4" + dot + "ffeeddcc"}}},
      {"an id listed twice is one monitor", {{"a1b2c3d4e5f6", "Unknown monitor"}, {"a1b2c3d4e5f6", "Unknown monitor"}},
       {{"a1b2c3d4e5f6", "Unknown monitor"}}},
  };
  // Two monitors get a separator and short id only when their shown titles clash. Clashes are
  // checked after the fallback "Display " plus short id replaces an empty name, so a given name
  // equal to another monitor's fallback counts as a clash. An id listed twice yields one map entry
  // and no suffix.
  for (const auto& c : cases) EXPECT_EQ(monitorTitles(c.monitors), c.expected) << c.name;
}

// Builds a PeerStatus with only the id and name set, leaving every other field at its default.
core::PeerStatus peer(std::string id, std::string name) {
  core::PeerStatus p;
  p.peerId = std::move(id);
  p.name = std::move(name);
  return p;
}

TEST(Labels, PeerDisplayNameAndKeyboardOwner) {
  core::AgentSnapshot s;
  s.displayName = "ADA-DESK.local";
  s.peers = {peer("aaaaaaaa11111111", "Studio-Mac.local"), peer("bbbbbbbb22222222", ""),
             peer("aaaaaaaa11111111", "second row of the same id")};
  // The first row with a matching id gives the name, stripped of ".local"; the second row with the
  // same id is never used. An empty name, or an id with no row at all, shows as the id's first
  // eight characters.
  EXPECT_EQ(peerDisplayName(s, "aaaaaaaa11111111"), "Studio-Mac");
  EXPECT_EQ(peerDisplayName(s, "bbbbbbbb22222222"), "bbbbbbbb");
  EXPECT_EQ(peerDisplayName(s, "cccccccc33333333"), "cccccccc");

  // The owner is decided in this order. Remote with a focus peer names that peer, even when
  // controlledBy is set. Failing that, a set controller is named. Otherwise, in Local, in Remote
  // without a focus peer and in Offering, this computer's displayName is shown without ".local".
  const struct {
    core::RouterState state;
    const char* focus;
    const char* controller;
    const char* owner;
  } cases[] = {
      {core::RouterState::Local, "", "", "ADA-DESK"},
      {core::RouterState::Remote, "aaaaaaaa11111111", "", "Studio-Mac"},
      {core::RouterState::Remote, "", "", "ADA-DESK"},
      {core::RouterState::Offering, "aaaaaaaa11111111", "", "ADA-DESK"},
      {core::RouterState::Local, "", "bbbbbbbb22222222", "bbbbbbbb"},
      {core::RouterState::Remote, "aaaaaaaa11111111", "bbbbbbbb22222222", "Studio-Mac"},
      {core::RouterState::Remote, "", "bbbbbbbb22222222", "bbbbbbbb"},
  };
  for (const auto& c : cases) {
    // The same snapshot is reused for every case, and all three router fields are overwritten each
    // time so that nothing carries over from the case before.
    s.router.state = c.state;
    s.router.focusPeer = c.focus;
    s.router.controlledBy = c.controller;
    EXPECT_EQ(keyboardOwnerName(s), c.owner) << static_cast<int>(c.state) << " " << c.focus << " " << c.controller;
  }
}

TEST(Labels, PeerAddresses) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"192.168.1.50:47803", "192.168.1.50"},
      {"192.168.1.50", "192.168.1.50"},
      {"::ffff:192.168.1.50:47803", "192.168.1.50"},
      {"::ffff:192.168.1.50", "192.168.1.50"},
      {"[fe80::1]:47803", "fe80::1"},
      {"[fe80::1]", "fe80::1"},
      {"[::ffff:10.0.0.2]:47803", "10.0.0.2"},
      {"fe80::1", "fe80::1"},
      {"2001:db8::5", "2001:db8::5"},
      {"::ffff:7f00:1", "::ffff:7f00:1"},
      {"studio-mac.local:47803", "studio-mac.local"},
      {"studio-mac.local", "studio-mac.local"},
      {"", ""},
      {"[", "["},
      {"[]", ""},
      {"[fe80::1", "[fe80::1"},
      {":47803", ""},
  };
  // A port after the last colon is dropped for IPv4 addresses and hostnames. Brackets are removed
  // from IPv6 addresses with or without a port, and a "::ffff:" prefix before a dotted IPv4
  // address is dropped. A bare IPv6 address stays whole, and so does "::ffff:7f00:1". The
  // unbalanced "[" and "[fe80::1" stay as given, while "[]" and ":47803" leave an empty host.
  for (const auto& c : cases) EXPECT_EQ(formatPeerAddress(c.address), c.shown) << c.address;
}

TEST(Labels, CountsTakeTheNounsFormForTheirNumber) {
  // Only a count of exactly 1 takes the singular; 0 takes the plural.
  EXPECT_EQ(countOf(0, "monitor", "monitors"), "0 monitors");
  EXPECT_EQ(countOf(1, "monitor", "monitors"), "1 monitor");
  EXPECT_EQ(countOf(2, "monitor", "monitors"), "2 monitors");
  EXPECT_EQ(countOf(1, "starter scene", "starter scenes"), "1 starter scene");
}

TEST(Labels, SizeLimitsAreShownAsTheyAre) {
  struct Case {
    std::uint32_t bytes;
    const char* shown;
  };
  // Each Case is copied out of the braced list, so the loop variable needs no reference.
  for (const Case c : {Case{0, "0 KB"}, Case{1, "1 byte"}, Case{1000, "1000 bytes"}, Case{1023, "1023 bytes"},
                       Case{1024, "1 KB"}, Case{1025, "1025 bytes"}, Case{1048576, "1024 KB"},
                       Case{4294966272u, "4194303 KB"}, Case{4294967295u, "4294967295 bytes"}}) {
    // Exact multiples of 1024 are shown in KB with no larger unit: 0 gives "0 KB" and 1048576
    // gives "1024 KB". Everything else is shown in bytes, with "byte" only for 1. 4294966272 is
    // 4194303 × 1024, so it shows in KB, while 4294967295 is not a multiple and shows in bytes.
    EXPECT_EQ(sizeLimitText(c.bytes), c.shown) << c.bytes;
  }
}

// The eight-character short id of lastPeerId in the event text is replaced by that peer's name,
// with ".local" removed. A peer with no name keeps its short id. An unknown peer, or an empty
// lastPeerId, leaves the text as it is, even when the text holds something that looks like an id.
TEST(Labels, TheClipboardsEventNamesTheComputerItWasWith) {
  core::AgentSnapshot s;
  s.peers = {peer("2b3e4e81aaaa0000", "Studio-Mac.local"), peer("77aa00ff11112222", ""),
             peer("deadbeef33334444", "Bench")};
  const struct {
    const char* event;
    const char* peerId;
    const char* shown;
  } cases[] = {
      {"sent 35 bytes to 2b3e4e81", "2b3e4e81aaaa0000", "sent 35 bytes to Studio-Mac"},
      {"received 1024 bytes from deadbeef", "deadbeef33334444", "received 1024 bytes from Bench"},
      {"ignored an item placed beyond any clock from deadbeef", "deadbeef33334444",
       "ignored an item placed beyond any clock from Bench"},
      // Without a name the short id is the name.
      {"sent 3 bytes to 77aa00ff", "77aa00ff11112222", "sent 3 bytes to 77aa00ff"},
      // No peer of the snapshot: as it is.
      {"sent 3 bytes to 0badf00d", "0badf00d77778888", "sent 3 bytes to 0badf00d"},
      {"not sent: clipboard item larger than the limit", "", "not sent: clipboard item larger than the limit"},
      {"ignored incoming item (too large or type not allowed)", "",
       "ignored incoming item (too large or type not allowed)"},
      // The words alone name no computer.
      {"sent 3 bytes to deadbeef", "", "sent 3 bytes to deadbeef"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Both clipboard fields are overwritten on each pass, because one snapshot serves every case.
    s.clipboardStats.lastEvent = c.event;
    s.clipboardStats.lastPeerId = c.peerId;
    EXPECT_EQ(clipboardEventText(s), c.shown) << c.event;
  }
}

}  // namespace
}  // namespace zorvane::ui
