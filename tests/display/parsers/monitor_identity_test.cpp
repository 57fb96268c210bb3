/*
 * Tests assignMonitorIdentities, which gives each MonitorInfo in a list a display name, an
 * identity kind, a 16-hex-digit key and notes. The key is fnv1a64 of text built from the EDID
 * maker, product code, serial number and serial text, rendered by hex64. The path joins that text
 * only when the serial is unusable or another monitor in the same list shares the identity. Twin
 * detection works within one call, so the list must hold all monitors together.
 */
#include "zorvane/display/monitor_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::display {
namespace {

// Maker, product and name are fixed, so cases differ only in serial, serial text, path and status;
// 0xA0C4 is 41156 in decimal.
MonitorInfo edidMonitor(uint32_t serial, std::string serialText, std::string path,
                        EdidStatus status = EdidStatus::valid) {
  MonitorInfo m;
  m.backend = "windows-dxva2";
  m.osName = "Generic PnP Monitor";
  m.connectionPath = std::move(path);
  m.edid.status = status;
  m.edid.manufacturerId = "DEL";
  m.edid.productCode = 0xA0C4;
  m.edid.serialNumber = serial;
  m.edid.serialText = std::move(serialText);
  m.edid.monitorName = "DELL U2415";
  return m;
}

const char* kNoSerialNote =
    "EDID has no usable serial; identity includes the connection path and may change if the cable "
    "is moved to another port";
const char* kSameIdentityNote =
    "Another connected monitor reports the same EDID identity; disambiguated by connection path";
const char* kChecksumNote = "EDID checksum mismatch; identity fields may be unreliable";

// The one-byte cases show xor first, then multiply; hex64 writes 16 lowercase digits with leading
// zeros.
TEST(MonitorIdentityTest, HashAndHexHelpers) {
  // The project's own initial value: the empty text hashes to it unchanged.
  EXPECT_EQ(fnv1a64(""), 0x14650fb0739d0383ull);
  EXPECT_EQ(hex64(fnv1a64("")), "14650fb0739d0383");
  EXPECT_EQ(fnv1a64("a"), (0x14650fb0739d0383ull ^ 0x61) * 0x100000001b3ull);
  EXPECT_EQ(hex64(0), "0000000000000000");
  EXPECT_EQ(hex64(0xABCDEF0123456789ull), "abcdef0123456789");
  // Bytes above 0x7F are hashed as unsigned bytes.
  EXPECT_EQ(fnv1a64("\xFF"), (0x14650fb0739d0383ull ^ 0xFF) * 0x100000001b3ull);

  // Fields are joined by '|' with numbers in unsigned decimal: 0x01020304 is 16909060.
  const MonitorInfo m = edidMonitor(0x01020304, "SN 1", "path");
  EXPECT_EQ(edidIdentityText(m), "edid|DEL|41156|16909060|SN 1");
  MonitorInfo big = m;
  big.edid.serialNumber = 0xFFFFFFFEu;
  EXPECT_EQ(edidIdentityText(big), "edid|DEL|41156|4294967294|SN 1");
}

// Only case and trailing spaces are ignored, and an empty or all-space name is generic.
TEST(MonitorIdentityTest, GenericNames) {
  struct Case {
    const char* name;
    bool generic;
  };
  const Case cases[] = {
      {"", true},
      {"   ", true},
      {"Generic PnP Monitor", true},
      {"gEnErIc pNp MoNiToR ", true},
      {"Generic Non-PnP Monitor", true},
      {"Default Monitor", true},
      {"Generic Monitor", true},
      {"Unknown Display", true},
      {"MONITOR", true},
      {"Display  ", true},
      {" Generic PnP Monitor", false},  // leading spaces are kept
      {"Generic PnP Monitor\t", false},  // only spaces are trimmed
      {"DELL U2415", false},
      {"Monitor 2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isGenericMonitorName(c.name), c.generic) << c.name;
}

TEST(MonitorIdentityTest, SerialRule) {
  struct Case {
    uint32_t number;
    const char* text;
    bool usable;
  };
  // A number of 0 or 0x01010101 gives no serial on its own. Text gives one only when it holds a
  // character other than '0', space or '?'. Either source suffices, and the hash keeps 12 hex
  // digits of 'serial|number|text'.
  const Case cases[] = {
      {12345, "", true},
      {0, "", false},
      {0, "000000", false},
      {0, "A1B2", true},
      {0x01010101, "AAAA", true},
      {0x01010101, "????", false},
      {0x01010101, "   ", false},  // never produced by the parser, judged all the same
      {0, "0", false},
      {0, "7", true},
      {0, "00000A", true},
  };
  for (const Case& c : cases) {
    std::vector<MonitorInfo> list = {edidMonitor(c.number, c.text, "p")};
    assignMonitorIdentities(list);
    EXPECT_EQ(list[0].serialUsable, c.usable) << c.number << " '" << c.text << "'";
    if (c.usable) {
      EXPECT_EQ(list[0].serialHash, hex64(fnv1a64("serial|" + std::to_string(c.number) + "|" + c.text)).substr(0, 12));
    } else {
      EXPECT_TRUE(list[0].serialHash.empty());
    }
  }
}

// A usable serial that is unique in the list keeps the path out of the hash, so moving ports keeps
// the key.
TEST(MonitorIdentityTest, UniqueUsableSerialGivesKindZeroIndependentOfPort) {
  std::vector<MonitorInfo> atPort1 = {edidMonitor(777, "CN0ABC", "\\\\?\\DISPLAY#DEL#1")};
  std::vector<MonitorInfo> atPort2 = {edidMonitor(777, "CN0ABC", "\\\\?\\DISPLAY#DEL#2")};
  assignMonitorIdentities(atPort1);
  assignMonitorIdentities(atPort2);
  EXPECT_EQ(atPort1[0].identityKind, IdentityKind::edid);
  EXPECT_EQ(atPort1[0].identityKey, hex64(fnv1a64("edid|DEL|41156|777|CN0ABC")));
  EXPECT_EQ(atPort1[0].identityKey, atPort2[0].identityKey);
  EXPECT_EQ(atPort1[0].identityKey.size(), 16u);
  EXPECT_TRUE(atPort1[0].identityNotes.empty());
  EXPECT_EQ(atPort1[0].displayName, "DELL U2415");
  EXPECT_EQ(atPort1[0].manufacturer, "DEL");
  EXPECT_EQ(atPort1[0].productCode, 0xA0C4);
}

// Identical identities in one list both append '|path|' plus their own path before hashing.
TEST(MonitorIdentityTest, TwinMonitorsAreDisambiguatedByPath) {
  std::vector<MonitorInfo> list = {edidMonitor(777, "CN0ABC", "path-a"),
                                   edidMonitor(777, "CN0ABC", "path-b")};
  assignMonitorIdentities(list);
  for (const MonitorInfo& m : list) {
    EXPECT_EQ(m.identityKind, IdentityKind::edidAndPath);
    EXPECT_EQ(m.identityNotes, std::vector<std::string>{kSameIdentityNote});
  }
  EXPECT_EQ(list[0].identityKey, hex64(fnv1a64("edid|DEL|41156|777|CN0ABC|path|path-a")));
  EXPECT_NE(list[0].identityKey, list[1].identityKey);
}

TEST(MonitorIdentityTest, NoUsableSerialUsesPathAndNotes) {
  // With no usable serial the path is added even without a twin.
  std::vector<MonitorInfo> list = {edidMonitor(0, "000000", "path-a")};
  assignMonitorIdentities(list);
  EXPECT_FALSE(list[0].serialUsable);
  EXPECT_TRUE(list[0].serialHash.empty());
  EXPECT_EQ(list[0].identityKind, IdentityKind::edidAndPath);
  EXPECT_EQ(list[0].identityNotes, std::vector<std::string>{kNoSerialNote});

  // Twins without a serial get both notes, in this order.
  std::vector<MonitorInfo> twins = {edidMonitor(0, "", "a"), edidMonitor(0, "", "b")};
  assignMonitorIdentities(twins);
  EXPECT_EQ(twins[1].identityNotes, (std::vector<std::string>{kNoSerialNote, kSameIdentityNote}));
}

// A checksum mismatch only adds a note, which follows the no-serial note when both apply.
TEST(MonitorIdentityTest, ChecksumMismatchWithUniqueSerialIsKindZeroWithNote) {
  std::vector<MonitorInfo> list = {edidMonitor(42, "X", "p", EdidStatus::checksumMismatch)};
  assignMonitorIdentities(list);
  EXPECT_EQ(list[0].identityKind, IdentityKind::edid);
  EXPECT_EQ(list[0].identityNotes, std::vector<std::string>{kChecksumNote});

  std::vector<MonitorInfo> noSerial = {edidMonitor(0, "", "p", EdidStatus::checksumMismatch)};
  assignMonitorIdentities(noSerial);
  EXPECT_EQ(noSerial[0].identityNotes, (std::vector<std::string>{kNoSerialNote, kChecksumNote}));
}

// A non-empty EDID name beats a generic OS name, and a non-generic OS name comes next. After that
// come maker and code, the EDID's when it has a maker, written as 0x plus four uppercase digits. A
// code with no maker falls to 'Unknown monitor'.
TEST(MonitorIdentityTest, DisplayNameRules) {
  struct Case {
    const char* osName;
    const char* edidName;
    const char* edidMaker;
    uint16_t edidProduct;
    const char* osMaker;
    uint16_t osProduct;
    const char* want;
  };
  const Case cases[] = {
      {"Generic PnP Monitor", "U2415", "DEL", 0xA0C4, "", 0, "U2415"},
      {"Dell U2415 (DisplayPort)", "", "DEL", 0xA0C4, "", 0, "Dell U2415 (DisplayPort)"},
      {"GENERIC PNP MONITOR ", "", "DEL", 0xA0C4, "", 0, "DEL monitor (product 0xA0C4)"},
      // A usable EDID replaces the OS product code first, zero included.
      {"", "", "GSM", 0, "", 0x5B7F, "GSM monitor (product 0x0000)"},
      {"", "", "", 0, "SAM", 0x0D20, "SAM monitor (product 0x0D20)"},
      {"", "", "", 0, "", 0, "Unknown monitor"},
      {"Display", "", "", 0, "", 7, "Unknown monitor"},
  };
  for (const Case& c : cases) {
    MonitorInfo m;
    m.osName = c.osName;
    m.edid.status = EdidStatus::valid;
    m.edid.monitorName = c.edidName;
    m.edid.manufacturerId = c.edidMaker;
    m.edid.productCode = c.edidProduct;
    m.manufacturer = c.osMaker;
    m.productCode = c.osProduct;
    std::vector<MonitorInfo> list = {m};
    assignMonitorIdentities(list);
    EXPECT_EQ(list[0].displayName, c.want) << c.osName;
  }
}

// With product 0, the name is the manufacturer text alone, cut to 63 characters.
TEST(MonitorIdentityTest, LongManufacturerTextIsCutToSixtyThreeCharacters) {
  MonitorInfo m;
  m.manufacturer = std::string(100, 'M');
  std::vector<MonitorInfo> list = {m};
  assignMonitorIdentities(list);
  EXPECT_EQ(list[0].displayName, std::string(63, 'M'));
}

// With no EDID the key hashes noedid, backend, path, OS name, maker and product code; the empty
// maker leaves '||'.
TEST(MonitorIdentityTest, NoEdidFallsBackToConnectionPath) {
  MonitorInfo m;
  m.backend = "windows-dxva2";
  m.connectionPath = "\\\\?\\DISPLAY#XYZ#5";
  m.osName = "Generic PnP Monitor";
  std::vector<MonitorInfo> list = {m};
  assignMonitorIdentities(list);
  EXPECT_EQ(list[0].displayName, "Unknown monitor");
  EXPECT_EQ(list[0].identityKind, IdentityKind::connectionPath);
  EXPECT_EQ(list[0].identityKey,
            hex64(fnv1a64("noedid|windows-dxva2|\\\\?\\DISPLAY#XYZ#5|Generic PnP Monitor||0")));
  EXPECT_EQ(list[0].identityNotes,
            std::vector<std::string>{"EDID missing; identity is based on the OS connection path and "
                                     "may change after replug or reboot"});

  // A sound EDID without a manufacturer id is not usable either; the OS data
  // stays as the enumeration set it.
  MonitorInfo noMaker = m;
  noMaker.edid.status = EdidStatus::valid;
  // The EDID code 0x1111 reaches the name beside the OS maker while the stored fields keep the OS
  // values; the note's first words follow the EDID status.
  noMaker.edid.productCode = 0x1111;
  noMaker.manufacturer = "ABC";
  noMaker.productCode = 9;
  list = {noMaker};
  assignMonitorIdentities(list);
  EXPECT_EQ(list[0].manufacturer, "ABC");
  EXPECT_EQ(list[0].productCode, 9);
  EXPECT_EQ(list[0].displayName, "ABC monitor (product 0x1111)");
  EXPECT_EQ(list[0].identityNotes,
            std::vector<std::string>{"EDID valid; identity is based on the OS connection path and "
                                     "may change after replug or reboot"});
}

// A second pass over its own output gives the same results, so notes are not appended twice.
TEST(MonitorIdentityTest, SecondPassGivesTheSameKeysAndNotes) {
  std::vector<MonitorInfo> list = {edidMonitor(0, "", "a"), edidMonitor(0, "", "b"),
                                   edidMonitor(5, "S", "c", EdidStatus::checksumMismatch), MonitorInfo{}};
  assignMonitorIdentities(list);
  const std::vector<MonitorInfo> first = list;
  assignMonitorIdentities(list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].identityKey, first[i].identityKey);
    EXPECT_EQ(list[i].identityKind, first[i].identityKind);
    EXPECT_EQ(list[i].identityNotes, first[i].identityNotes);
    EXPECT_EQ(list[i].displayName, first[i].displayName);
  }
}

}  // namespace
}  // namespace zorvane::display
