// Real capabilities strings of real monitors, as collected in Debian's
// ddccontrol-db (each monitor file's <caps add="..."/> elements), malformed
// ones included, read from the installed package at test time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "zorvane/display/capabilities.h"

namespace zorvane::display {
namespace {

const std::filesystem::path kDbDir = "/usr/share/ddccontrol-db/monitor";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The five predefined XML entities and numeric character references below
// 0x80 (the attribute values are ASCII).
std::string decodeXmlAttribute(const std::string& raw) {
  static const std::map<std::string, char> named = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::size_t semi = raw[i] == '&' ? raw.find(';', i) : std::string::npos;
    if (semi == std::string::npos) {
      out.push_back(raw[i]);
      continue;
    }
    const std::string entity = raw.substr(i + 1, semi - i - 1);
    if (auto it = named.find(entity); it != named.end()) {
      out.push_back(it->second);
    } else if (entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      out.push_back(static_cast<char>(std::stoi(entity.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10)));
    } else {
      out.append(raw, i, semi - i + 1);
    }
    i = semi;
  }
  return out;
}

// Every capabilities string of one monitor file, in file order.
std::vector<std::string> capsOf(const std::string& xml) {
  static const std::regex caps(R"re(<caps\s+add\s*=\s*"([^"]*)")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), caps); it != std::sregex_iterator(); ++it) {
    out.push_back(decodeXmlAttribute((*it)[1]));
  }
  return out;
}

std::vector<uint16_t> valuesOf(const CapabilitiesInfo& info, uint8_t code) {
  for (const VcpEntry& e : info.vcp) {
    if (e.code == code) return e.values;
  }
  ADD_FAILURE() << "no entry for VCP code " << int(code);
  return {};
}

bool hasCode(const CapabilitiesInfo& info, uint8_t code) {
  return std::any_of(info.vcp.begin(), info.vcp.end(), [&](const VcpEntry& e) { return e.code == code; });
}

TEST(CapabilitiesCorpusTest, EveryStringOfDdccontrolDbParses) {
  if (!std::filesystem::is_directory(kDbDir)) GTEST_SKIP() << kDbDir << " is absent (ddccontrol-db)";
  std::size_t strings = 0;
  std::size_t withInputSelect = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kDbDir)) {
    if (entry.path().extension() != ".xml") continue;
    for (const std::string& caps : capsOf(readFile(entry.path()))) {
      SCOPED_TRACE(entry.path().filename().string() + ": " + caps);
      ++strings;
      const CapabilitiesInfo info = parseCapabilities(caps);
      EXPECT_EQ(info.raw, caps);
      EXPECT_TRUE(info.parsed);
      for (std::size_t i = 0; i < info.vcp.size(); ++i) {
        EXPECT_TRUE(info.vcp[i].listed);
        if (i > 0) {
          EXPECT_LT(info.vcp[i - 1].code, info.vcp[i].code);
        }
        for (uint16_t v : info.vcp[i].values) EXPECT_LE(v, 0xFF);
      }
      if (hasCode(info, 0x60)) ++withInputSelect;
    }
  }
  // The package carries about 160; far fewer means the reader broke.
  EXPECT_GE(strings, 100u);
  EXPECT_GE(withInputSelect, 30u);
}

struct Pinned {
  const char* file;
  std::size_t index;  // which <caps> of the file
  std::vector<uint16_t> inputs;
  std::vector<std::string> warnings;
  const char* model;
};

TEST(CapabilitiesCorpusTest, PinnedMonitorsGiveTheirListedInputs) {
  if (!std::filesystem::is_directory(kDbDir)) GTEST_SKIP() << kDbDir << " is absent (ddccontrol-db)";
  const Pinned pinned[] = {
      {"ACR01C7.xml", 0, {0x01, 0x03}, {}, "P226HQV"},                    // Acer P226HQV
      {"ACR0692.xml", 0, {0x03, 0x11, 0x0F}, {}, "ED273UR"},              // Acer ED273UR
      {"AUS2722.xml", 0, {0x11, 0x12, 0x0F}, {}, "VG27AQ"},               // ASUS TUF VG27AQ
      {"SAM0D20.xml", 0, {0x01, 0x05, 0x06}, {}, "550"},                  // Samsung S24F354FHU
      {"DEL40F3.xml", 0, {0x03, 0x11, 0x0F, 0x10}, {}, "XV273K"},
  };
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(p.file);
    const auto all = capsOf(readFile(kDbDir / p.file));
    ASSERT_GT(all.size(), p.index);
    const CapabilitiesInfo info = parseCapabilities(all[p.index]);
    EXPECT_EQ(valuesOf(info, 0x60), p.inputs);
    EXPECT_EQ(info.warnings, p.warnings);
    EXPECT_EQ(info.model, p.model);
  }

  // Acer P226HQV in full: every listed code, the value lists and the header.
  const CapabilitiesInfo acer = parseCapabilities(capsOf(readFile(kDbDir / "ACR01C7.xml")).at(0));
  std::vector<int> codes;
  for (const VcpEntry& e : acer.vcp) codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<int>{0x02, 0x04, 0x05, 0x08, 0x0B, 0x0C, 0x10, 0x12, 0x14, 0x16, 0x18,
                                     0x1A, 0x52, 0x60, 0xAC, 0xAE, 0xB2, 0xB6, 0xC0, 0xC6, 0xC8, 0xC9,
                                     0xCA, 0xCC, 0xD6, 0xDC, 0xDF}));
  EXPECT_EQ(valuesOf(acer, 0x14), (std::vector<uint16_t>{0x01, 0x05, 0x08, 0x0B}));
  EXPECT_EQ(valuesOf(acer, 0xCC), (std::vector<uint16_t>{0x02, 0x03, 0x04, 0x05, 0x09, 0x0A, 0x14, 0x16}));
  EXPECT_EQ(acer.commands, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x07, 0x0C, 0xE3, 0xF3}));
  EXPECT_EQ(acer.mccsVersion, "2.1");
  EXPECT_EQ(acer.type, "LCD");
}

TEST(CapabilitiesCorpusTest, DoubledVcpSectionOfTheAoc2260) {
  // "type(lcd)vcp(vcp(...))": no outer parentheses and a vcp section inside
  // the vcp section. The inner name's "c" reads as code 0x0C, which takes the
  // codes up to the first nested list as its values; everything after that
  // nested list is not trusted, so VCP 0x60 is not seen.
  if (!std::filesystem::is_directory(kDbDir)) GTEST_SKIP() << kDbDir << " is absent (ddccontrol-db)";
  const CapabilitiesInfo info = parseCapabilities(capsOf(readFile(kDbDir / "AOC2260.xml")).at(0));
  EXPECT_EQ(info.type, "lcd");
  ASSERT_EQ(info.vcp.size(), 1u);
  EXPECT_EQ(info.vcp[0].code, 0x0C);
  EXPECT_EQ(info.vcp[0].values,
            (std::vector<uint16_t>{0x02, 0x04, 0x05, 0x08, 0x0B, 0x0C, 0x10, 0x12, 0x14}));
  EXPECT_FALSE(hasCode(info, 0x60));
  ASSERT_GE(info.warnings.size(), 3u);
  EXPECT_EQ(info.warnings[0], "Capabilities string has no outer parentheses");
  EXPECT_EQ(info.warnings[1], "Single-digit hex token 'c' interpreted as 0x0c");
  EXPECT_EQ(info.warnings[2], "Nested value list ignored");
}

TEST(CapabilitiesCorpusTest, XmlAttributeDecoding) {
  EXPECT_EQ(decodeXmlAttribute("a&amp;b&lt;&gt;&quot;&apos;&#40;&#x29;&unknown;&"), "a&b<>\"'()&unknown;&");
  EXPECT_EQ(capsOf("<caps add=\"(vcp(60))\"/>\n<caps  add = \"x&amp;y\" />"),
            (std::vector<std::string>{"(vcp(60))", "x&y"}));
}

}  // namespace
}  // namespace zorvane::display
