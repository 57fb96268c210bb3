/*
 * Unit tests for parseCapabilities and its helpers splitCapabilitySections, parseHexList and
 * parseVcpSection, run over hand-written capabilities strings. Most cases check three things: the
 * VCP codes and values folded into a map, that codes come out strictly ascending, and the exact
 * list of warnings in order. Other tests pin the non-VCP header fields, how raw text is kept, and
 * where the hex-list reader stops.
 */
#include "zorvane/display/capabilities.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zorvane::display {
namespace {

using Warnings = std::vector<std::string>;
using Vcp = std::map<int, std::vector<uint16_t>>;

// A repeated code would collapse here, with the later values overwriting the earlier ones. That is
// why ascending is checked separately, as a strictly increasing order that also rejects
// duplicates.
Vcp vcpOf(const CapabilitiesInfo& info) {
  Vcp out;
  for (const VcpEntry& e : info.vcp) {
    EXPECT_TRUE(e.listed);
    out[e.code] = e.values;
  }
  return out;
}

bool ascending(const CapabilitiesInfo& info) {
  for (std::size_t i = 1; i < info.vcp.size(); ++i) {
    if (info.vcp[i - 1].code >= info.vcp[i].code) return false;
  }
  return true;
}

TEST(CapabilitiesTest, EmptyInputs) {
  // The explicit length of 5 keeps the NUL bytes, which count as blank just like whitespace.
  for (const std::string& text : {std::string(), std::string("   \t\r\n"), std::string("\0 \0\0 ", 5)}) {
    const CapabilitiesInfo info = parseCapabilities(text);
    EXPECT_FALSE(info.parsed);
    EXPECT_EQ(info.raw, text);
    EXPECT_EQ(info.warnings, Warnings{"Empty capabilities string"});
    EXPECT_TRUE(info.vcp.empty());
  }
}

struct Case {
  const char* name;
  std::string text;
  Vcp vcp;
  Warnings warnings;
};

TEST(CapabilitiesTest, VcpCodesValuesAndWarnings) {
  // Worked splits: "6011" gives 0x60 then 0x11, "123" gives 0x12 and drops the 3, and "bad" gives
  // 0xBA. Values repeated within one list are collapsed (11 11 0F gives 11 0F), but two vcp
  // sections are merged with their duplicates kept (01, 01, 0F).
  const Case cases[] = {
      {"plain", "(vcp(10 12 60(0F 11 12)))", {{0x10, {}}, {0x12, {}}, {0x60, {0x0F, 0x11, 0x12}}}, {}},
      {"no outer parentheses",
       "vcp(60(01 03))",
       {{0x60, {0x01, 0x03}}},
       {"Capabilities string has no outer parentheses"}},
      {"run of codes", "(vcp(6011(01)))", {{0x60, {}}, {0x11, {0x01}}}, {}},
      {"single digits",
       "(vcp(60(1 3)))",
       {{0x60, {0x01, 0x03}}},
       {"Single-digit hex token '1' interpreted as 0x01", "Single-digit hex token '3' interpreted as 0x03"}},
      {"odd run", "(vcp(123))", {{0x12, {}}}, {"Odd-length hex run '123'; last digit ignored"}},
      {"orphan value list",
       "(vcp((01) 60))",
       {{0x60, {}}},
       {"Value list without a preceding VCP code ignored"}},
      {"merged sections keep duplicates",
       "(vcp(10 60(01))vcp(60(01 0F)))",
       {{0x10, {}}, {0x60, {0x01, 0x01, 0x0F}}},
       {"Multiple vcp sections; merged"}},
      {"upper-case name with a space", "(VCP (60))", {{0x60, {}}}, {}},
      {"text after closing", "(vcp(60)) junk", {{0x60, {}}}, {"Text after closing parenthesis ignored"}},
      {"blanks after closing", "(vcp(60))\t \r\n", {{0x60, {}}}, {}},
      {"outer not closed", "(vcp(60)", {{0x60, {}}}, {"Outer parenthesis not closed"}},
      {"nothing closed",
       "(vcp(60 10",
       {{0x10, {}}, {0x60, {}}},
       {"Outer parenthesis not closed", "Unbalanced parentheses in 'vcp' section"}},
      {"stray word",
       "(vcp(10 bad 60))",
       {{0x10, {}}, {0xBA, {}}, {0x60, {}}},
       {"Odd-length hex run 'bad'; last digit ignored"}},
      {"nested list",
       "(vcp(60(01 (02) 03) 10))",
       {{0x10, {}}, {0x60, {0x01}}},
       {"Nested value list ignored"}},
      {"every nested list warns",
       "(vcp(60(01 (02) 03 (04(05))) 10))",
       {{0x10, {}}, {0x60, {0x01}}},
       {"Nested value list ignored", "Nested value list ignored", "Nested value list ignored"}},
      {"repeated values in one list", "(vcp(60(11 11 0F)))", {{0x60, {0x11, 0x0F}}}, {}},
      {"no vcp", "(prot(monitor)type(lcd))", {}, {"No vcp(...) section found"}},
      {"trailing text",
       "(vcp(60) mccs_ver 2.2)",
       {{0x60, {}}},
       {"Trailing text without value ignored: 'mccs_ver 2.2'"}},
      {"unordered codes", "(vcp(FF 02 80 02))", {{0x02, {}}, {0x80, {}}, {0xFF, {}}}, {}},
      {"values belong to the last code", "(vcp(14 60(0F)(11)))", {{0x14, {}}, {0x60, {0x0F, 0x11}}}, {}},
      {"code with value outside lists", "(vcp(60(0F) 60(11)))", {{0x60, {0x0F, 0x11}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CapabilitiesInfo info = parseCapabilities(c.text);
    EXPECT_TRUE(info.parsed);
    EXPECT_EQ(vcpOf(info), c.vcp);
    // Parsing sorts codes, as the "unordered codes" case shows: FF 02 80 02 comes out as 02, 80,
    // FF.
    EXPECT_TRUE(ascending(info));
    EXPECT_EQ(info.warnings, c.warnings);
  }
}

TEST(CapabilitiesTest, OtherSectionsLastOneWins) {
  // Later model and cmds sections overwrite earlier ones, and unrecognised sections such as mswhql
  // add no warning.
  const CapabilitiesInfo info = parseCapabilities(
      "(prot(monitor)type(LCD)model(P226HQV)cmds(01 02 03 07 0C E3 F3)vcp(02 60(01 03))"
      "mswhql(1)asset_eep(40)mccs_ver(2.1)model(second)cmds(0C))");
  EXPECT_EQ(info.type, "LCD");
  EXPECT_EQ(info.model, "second");
  EXPECT_EQ(info.mccsVersion, "2.1");
  EXPECT_EQ(info.commands, std::vector<uint8_t>{0x0C});
  EXPECT_TRUE(info.warnings.empty());
}

TEST(CapabilitiesTest, SectionValuesAreVerbatimAndNulBytesKeptInRaw) {
  // The explicit length of 29 keeps the embedded NUL. The model value keeps its surrounding
  // spaces.
  const std::string text("(model( Dell U2415 )\0vcp(60))", 29);
  const CapabilitiesInfo info = parseCapabilities(text);
  EXPECT_EQ(info.raw, text);
  EXPECT_EQ(info.model, " Dell U2415 ");
  EXPECT_EQ(vcpOf(info), (Vcp{{0x60, {}}}));
}

TEST(CapabilitiesTest, TrailingTextIsCutToFortyCharacters) {
  const std::string rest(60, 'x');
  // Only the first 40 characters of the leftover text are quoted in the warning.
  const CapabilitiesInfo info = parseCapabilities("(vcp(60) " + rest + ")");
  EXPECT_EQ(info.warnings, Warnings{"Trailing text without value ignored: '" + rest.substr(0, 40) + "'"});
}

TEST(CapabilitiesTest, SplitterSectionsAndUnbalancedName) {
  Warnings warnings;
  // The leading ")" is skipped and the name "Pr ot" is lowercased with its space removed. Inner
  // parentheses stay in the value "a(b)c", and the unclosed VCP section still yields "1 2", with
  // the warning naming the section as it was written.
  const auto sections = splitCapabilitySections(") Pr ot (a(b)c) VCP(1 2", warnings);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "prot");
  EXPECT_EQ(sections[0].value, "a(b)c");
  EXPECT_EQ(sections[1].name, "vcp");
  EXPECT_EQ(sections[1].value, "1 2");
  EXPECT_EQ(warnings, Warnings{"Unbalanced parentheses in 'VCP' section"});
}

TEST(CapabilitiesTest, HexListStopsAtTerminatorOrParenthesis) {
  Warnings warnings;
  std::size_t position = 0;
  // Commas, spaces and semicolons all separate tokens. Reading stops at "(", index 9, without
  // consuming it.
  EXPECT_EQ(parseHexList("0a,Bc ;1f(22)", position, ')', warnings), (std::vector<uint8_t>{0x0A, 0xBC, 0x1F}));
  EXPECT_EQ(position, 9u);  // at "("
  position = 0;
  // Reading stops on the terminator at index 5, which is also left unconsumed.
  EXPECT_EQ(parseHexList("01 02) 03", position, ')', warnings), (std::vector<uint8_t>{0x01, 0x02}));
  EXPECT_EQ(position, 5u);
  position = 100;  // past the end: nothing read, nothing moved
  EXPECT_TRUE(parseHexList("01", position, ')', warnings).empty());
  EXPECT_TRUE(warnings.empty());
}

TEST(CapabilitiesTest, VcpSectionFillsAScratchRecord) {
  CapabilitiesInfo scratch;
  // The unclosed "10(" at the end still records code 0x10 with no values, and adds no warning.
  parseVcpSection("02 60(0F 11) 10(", scratch);
  EXPECT_EQ(vcpOf(scratch), (Vcp{{0x02, {}}, {0x10, {}}, {0x60, {0x0F, 0x11}}}));
  EXPECT_TRUE(scratch.warnings.empty());
}

TEST(CapabilitiesTest, RealMalformedStringsFromTheField) {
  // The doubled vcp( that several LG and Samsung models send: the letters of
  // the inner name are hex digits too, so "c" becomes code 0x0C and takes the
  // code list as its values.
  const CapabilitiesInfo doubled =
      parseCapabilities("type(lcd)vcp(vcp(02 04 10 12 60(01 11) 62 FF))");
  EXPECT_EQ(doubled.type, "lcd");
  const Vcp vcp = vcpOf(doubled);
  ASSERT_TRUE(vcp.count(0x0C));
  // The nested "60(01 11)" ends the value list, so 0x60 is the last value, and 62 and FF after it
  // are lost.
  EXPECT_EQ(vcp.at(0x0C), (std::vector<uint16_t>{0x02, 0x04, 0x10, 0x12, 0x60}));
  EXPECT_EQ(doubled.warnings,
            (Warnings{"Capabilities string has no outer parentheses",
                      "Single-digit hex token 'c' interpreted as 0x0c", "Nested value list ignored"}));
}

}  // namespace
}  // namespace zorvane::display
