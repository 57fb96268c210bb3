/*
 * Unit tests for parseEdid and its helpers. Each case starts from an EdidBlock, a sound 128-byte
 * base block, changes only the bytes under test, and lets sealed() write the checksum. Length and
 * header failures end the parse with one warning. Checksum, manufacturer, extension-count and name
 * problems add warnings in a fixed order but leave the other fields filled.
 */
#include "zorvane/display/edid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/display/parsers/edid_block.h"

namespace zorvane::display {
namespace {

using test::EdidBlock;

EdidInfo parse(const std::vector<uint8_t>& bytes) { return parseEdid(bytes); }

// Empty input gives status missing with no warning, while one byte gives invalid (next test), so
// status alone tells absent from broken.
TEST(EdidTest, ZeroBytesIsMissingWithDefaults) {
  const EdidInfo info = parseEdid({});
  EXPECT_EQ(info.status, EdidStatus::missing);
  EXPECT_TRUE(info.warnings.empty());
  EXPECT_TRUE(info.manufacturerId.empty());
  EXPECT_EQ(info.year, 0);
  EXPECT_TRUE(info.detailedTimings.empty());
}

TEST(EdidTest, ShortOrBadHeaderEndsTheParse) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string warning;
  };
  std::vector<uint8_t> badHeader = EdidBlock().sealed();
  badHeader[7] = 0x01;
  std::vector<uint8_t> truncated = EdidBlock().sealed();
  truncated.resize(127);
  // Byte 7 changes after sealing, so the bad-header case also breaks the checksum, yet only the
  // header warning appears: the header check ends the parse first. The 256 bytes of 0xFF show that
  // extra length does not skip the header check.
  const Case cases[] = {
      {truncated, "EDID shorter than 128 bytes (127)"},
      {{0x00}, "EDID shorter than 128 bytes (1)"},
      {badHeader, "EDID header signature mismatch"},
      {std::vector<uint8_t>(256, 0xFF), "EDID header signature mismatch"},
  };
  for (const Case& c : cases) {
    const EdidInfo info = parse(c.bytes);
    EXPECT_EQ(info.status, EdidStatus::invalid);
    EXPECT_EQ(info.warnings, std::vector<std::string>{c.warning});
    EXPECT_TRUE(info.manufacturerId.empty());  // nothing else is filled
    EXPECT_EQ(info.productCode, 0);
  }
}

// Adding one to byte 127 after sealing leaves only the checksum wrong. The mismatch lowers the
// status but every field still parses: year 2020 comes from byte 17 = 30 plus 1990, and the name
// loses its newline terminator.
TEST(EdidTest, ChecksumOffByOneStillParsesEveryField) {
  std::vector<uint8_t> bytes = EdidBlock().descriptor(3, 0xFC, "U2720Q\n").serial(0x1234).sealed();
  bytes[127] = static_cast<uint8_t>(bytes[127] + 1);
  const EdidInfo info = parse(bytes);
  EXPECT_EQ(info.status, EdidStatus::checksumMismatch);
  ASSERT_FALSE(info.warnings.empty());
  EXPECT_EQ(info.warnings[0], "EDID base block checksum mismatch; fields may be unreliable");
  EXPECT_EQ(info.warnings.size(), 1u);
  EXPECT_EQ(info.manufacturerId, "DEL");
  EXPECT_EQ(info.productCode, 0x1234);
  EXPECT_EQ(info.serialNumber, 0x1234u);
  EXPECT_EQ(info.monitorName, "U2720Q");
  EXPECT_EQ(info.year, 2020);
  EXPECT_EQ(info.week, 10);
  EXPECT_EQ(info.version, 1);
  EXPECT_EQ(info.revision, 4);
  EXPECT_EQ(info.widthCm, 60);
  EXPECT_EQ(info.heightCm, 34);
}

// The 16-bit value high:low holds three 5-bit letters with 1 as A. For 0x6B5A, bits 14-10, 9-5 and
// 4-0 are all 26, giving ZZZ. A code outside 1..26 in any letter (all zero, or all 27 for 0x6F7B)
// empties the whole id.
TEST(EdidTest, PnpIds) {
  struct Case {
    uint8_t high, low;
    const char* want;
  };
  const Case cases[] = {
      {0x10, 0xAC, "DEL"}, {0x00, 0x00, ""},    {0x4C, 0x2D, "SAM"}, {0x1E, 0x6D, "GSM"},
      {0x90, 0xAC, "DEL"},  // bit 15 ignored
      {0x6B, 0x5A, "ZZZ"},  // 26, 26, 26
      {0x6F, 0x7B, ""},     // 27 in every letter
      {0x04, 0x21, "AAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pnpIdFromBytes(c.high, c.low), c.want) << int(c.high) << " " << int(c.low);
  }
}

// Zeroing bytes 8-9 gives letter codes of 0, so the id is dropped with a warning, but status stays
// valid and the product code still parses.
TEST(EdidTest, InvalidManufacturerWarnsAndContinues) {
  const EdidInfo info = parse(EdidBlock().set(8, 0).set(9, 0).descriptor(0, 0xFC, "X").sealed());
  EXPECT_EQ(info.status, EdidStatus::valid);
  EXPECT_TRUE(info.manufacturerId.empty());
  EXPECT_EQ(info.warnings, std::vector<std::string>{"Manufacturer ID is not a valid PNP ID"});
  EXPECT_EQ(info.productCode, 0x1234);
}

// Week 0xFF marks a model year and reads as week 0; 55 is dropped to 0 while 54 is kept. An
// all-ones serial reads as 0, one less is kept, and year byte 255 maps to 1990 + 255 = 2245.
TEST(EdidTest, WeekAndModelYearAndSerialSentinel) {
  struct Case {
    uint8_t week;
    uint8_t wantWeek;
    bool modelYear;
  };
  const Case cases[] = {{0xFF, 0, true}, {55, 0, false}, {54, 54, false}, {0, 0, false}, {1, 1, false}};
  for (const Case& c : cases) {
    const EdidInfo info = parse(EdidBlock().set(16, c.week).sealed());
    EXPECT_EQ(info.week, c.wantWeek) << int(c.week);
    EXPECT_EQ(info.isModelYear, c.modelYear) << int(c.week);
  }
  EXPECT_EQ(parse(EdidBlock().serial(0xFFFFFFFFu).sealed()).serialNumber, 0u);
  EXPECT_EQ(parse(EdidBlock().serial(0xFFFFFFFEu).sealed()).serialNumber, 0xFFFFFFFEu);
  EXPECT_EQ(parse(EdidBlock().set(17, 255).sealed()).year, 2245);
}

// Each raw text is read back from the 18-byte slot-0 view at 54. The expectations show that a
// newline ends the text, outer spaces are trimmed while inner runs stay, and a NUL stops reading.
// Every byte outside printable ASCII, each UTF-8 byte included, becomes one '?'.
TEST(EdidTest, DescriptorTexts) {
  struct Case {
    std::string raw;
    std::string want;
  };
  const Case cases[] = {
      {"ABC\n          ", "ABC"},
      {"A\x7F" "C", "A?C"},
      {"             ", ""},
      {"  two  words ", "two  words"},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},
      {std::string("AB\0CD", 5), "AB"},
      {"\xC3\xA9t\xE9", "??t?"},
      {"x\ty", "x?y"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = EdidBlock().descriptor(0, 0xFC, c.raw).sealed();
    EXPECT_EQ(edidDescriptorText(std::span<const uint8_t>(bytes).subspan(54, 18)), c.want) << c.raw;
  }
  // A view shorter than a descriptor is read as far as it goes.
  const uint8_t shortView[7] = {0, 0, 0, 0xFC, 0, 'H', 'i'};
  // Tag at index 3, text from index 5, so this 7-byte view carries two text bytes.
  EXPECT_EQ(edidDescriptorText(shortView), "Hi");
  EXPECT_EQ(edidDescriptorText({}), "");
}

TEST(EdidTest, NameOfSpacesIsEmptyAndWarns) {
  const EdidInfo info = parse(EdidBlock().descriptor(0, 0xFC, "             ").sealed());
  EXPECT_TRUE(info.monitorName.empty());
  EXPECT_EQ(info.warnings, std::vector<std::string>{"EDID has no display-name descriptor"});
}

// The later 0xFC slot sets the name. 0xFE text is collected only when it is non-empty after
// trimming, so slot 3 adds nothing.
TEST(EdidTest, LaterDescriptorsOfATagWinAndTextDescriptorsCollect) {
  const EdidInfo info = parse(EdidBlock()
                                  .descriptor(0, 0xFC, "FIRST")
                                  .descriptor(1, 0xFE, "AUO")
                                  .descriptor(2, 0xFC, "SECOND")
                                  .descriptor(3, 0xFE, "   ")
                                  .sealed());
  EXPECT_EQ(info.monitorName, "SECOND");
  EXPECT_EQ(info.textDescriptors, std::vector<std::string>{"AUO"});

  const EdidInfo serials =
      parse(EdidBlock().descriptor(0, 0xFF, "SN123").descriptor(1, 0xFF, "").sealed());
  EXPECT_EQ(serials.serialText, "");  // an empty later one still replaces
}

// Byte 126 declares the extension count; the warning compares it with the bytes actually given.
TEST(EdidTest, ExtensionCountAgainstBytesProvided) {
  const std::vector<uint8_t> oneExtension = EdidBlock().set(126, 1).descriptor(0, 0xFC, "N").sealed();
  EdidInfo info = parse(oneExtension);
  EXPECT_EQ(info.extensionCount, 1);
  EXPECT_EQ(info.warnings,
            std::vector<std::string>{"EDID declares 1 extension block(s) but only 128 bytes were provided"});

  // 128 filler bytes meet a count of 1, so the warning goes.
  std::vector<uint8_t> withExtension = oneExtension;
  withExtension.resize(256, 0xAB);  // the extension is never read
  info = parse(withExtension);
  EXPECT_EQ(info.status, EdidStatus::valid);
  EXPECT_TRUE(info.warnings.empty());

  const std::vector<uint8_t> many = EdidBlock().set(126, 255).descriptor(0, 0xFC, "N").sealed();
  EXPECT_EQ(parse(many).warnings,
            std::vector<std::string>{"EDID declares 255 extension block(s) but only 128 bytes were provided"});
}

// Slot 0: 148.5 MHz over (1920+280)*(1080+45) = 2,475,000 pixels gives 60 Hz. Slot 2: 241.5 MHz /
// (2720*1481) ≈ 59.951 Hz. Slot 3 checks that the 12-bit high nibbles in bytes 4 and 7 are joined.
TEST(EdidTest, DetailedTimings) {
  const EdidInfo info = parse(EdidBlock()
                                  .timing(0, 14850, 1920, 280, 1080, 45)
                                  .timing(1, 0, 0, 100, 1080, 45)  // zero active: skipped
                                  .timing(2, 24150, 2560, 160, 1440, 41)
                                  .timing(3, 100, 4095, 4095, 4095, 4095)  // 12-bit maxima
                                  .sealed());
  ASSERT_EQ(info.detailedTimings.size(), 3u);
  const DetailedTiming& first = info.detailedTimings[0];
  EXPECT_EQ(first.hActive, 1920);
  EXPECT_EQ(first.vActive, 1080);
  EXPECT_DOUBLE_EQ(first.pixelClockMHz, 148.5);
  EXPECT_DOUBLE_EQ(first.refreshHz, 60.0);
  EXPECT_TRUE(first.preferred);
  EXPECT_EQ(info.detailedTimings[1].hActive, 2560);
  EXPECT_FALSE(info.detailedTimings[1].preferred);
  EXPECT_NEAR(info.detailedTimings[1].refreshHz, 59.951, 0.001);
  EXPECT_EQ(info.detailedTimings[2].hActive, 4095);
  EXPECT_FALSE(info.detailedTimings[2].preferred);
  EXPECT_EQ(info.warnings, std::vector<std::string>{"EDID has no display-name descriptor"});
}

// preferred marks the first accepted timing, whatever slot it sits in.
TEST(EdidTest, PreferredGoesToTheFirstTimingAcceptedNotTheFirstSlot) {
  struct Case {
    const char* name;
    EdidBlock block;
  };
  const Case cases[] = {
      {"name first", EdidBlock().descriptor(0, 0xFC, "N").timing(1, 14850, 1920, 280, 1080, 45)},
      {"skipped timing first",
       EdidBlock().timing(0, 0, 0, 100, 1080, 45).timing(2, 14850, 1920, 280, 1080, 45)},
  };
  for (const Case& c : cases) {
    const EdidInfo info = parse(c.block.sealed());
    ASSERT_EQ(info.detailedTimings.size(), 1u) << c.name;
    EXPECT_TRUE(info.detailedTimings[0].preferred) << c.name;
    EXPECT_EQ(info.detailedTimings[0].hActive, 1920) << c.name;
  }
}

TEST(EdidTest, TinyTimingHasFiniteRefresh) {
  // Blanking is never negative, so the total is above zero whenever a timing
  // is accepted and the refresh is always finite.
  const EdidInfo info = parse(EdidBlock().timing(0, 0x0100, 1, 0, 1, 0).sealed());
  ASSERT_EQ(info.detailedTimings.size(), 1u);
  // Clock 256 in 10 kHz units is 2.56 MHz over a 1×1 total, so 2,560,000 Hz.
  EXPECT_DOUBLE_EQ(info.detailedTimings[0].refreshHz, 256 * 10000.0);
}

// Four faults in one block; the warnings must come as checksum, manufacturer, extensions, name.
TEST(EdidTest, WarningsComeInTheirFixedOrder) {
  std::vector<uint8_t> bytes = EdidBlock().set(8, 0).set(9, 0).set(126, 2).sealed();
  bytes[127] ^= 1;
  EXPECT_EQ(parse(bytes).warnings,
            (std::vector<std::string>{
                "EDID base block checksum mismatch; fields may be unreliable",
                "Manufacturer ID is not a valid PNP ID",
                "EDID declares 2 extension block(s) but only 128 bytes were provided",
                "EDID has no display-name descriptor",
            }));
}

}  // namespace
}  // namespace zorvane::display
