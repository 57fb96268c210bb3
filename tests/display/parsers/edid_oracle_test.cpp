// Real EDIDs of real monitors (tests/display/parsers/fixtures/edid, see ATTRIBUTION
// there) parsed by our parser and by Debian's edid-decode, which serves as the
// oracle for the fields identity and display rest on.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/display/edid_fixture.h"
#include "zorvane/display/edid.h"
#include "zorvane/display/monitor_identity.h"

extern char** environ;

namespace zorvane::display {
namespace {

constexpr const char* kEdidDecode = "/usr/bin/edid-decode";

// Runs the program with the arguments and returns its standard output, or
// nothing when it cannot be started. The exit status is not judged:
// edid-decode exits non-zero for EDIDs that merely fail conformity.
std::optional<std::string> runCapture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

// What edid-decode says about the base block. Only the "Block 0" section is
// read, so names and timings of extension blocks never leak in. Each field is
// found by its label wherever it stands in the section, independent of
// indentation and column alignment.
struct OracleBaseBlock {
  bool found = false;
  std::string manufacturer;
  std::optional<unsigned long> model;
  std::optional<unsigned long> serial;  // absent when the EDID serial is 0
  std::string name;                     // the last name descriptor
  std::string serialText;               // the last serial descriptor
  std::optional<int> year;
  bool hasTiming = false;
  int hActive = 0;
  int vActive = 0;
  bool interlaced = false;
  double refreshHz = 0;
  double clockMHz = 0;
};

OracleBaseBlock parseOracle(const std::string& text) {
  static const std::regex blockStart(R"(^Block 0\b)");
  static const std::regex otherBlock(R"(^(Block [1-9]|-{8,}))");
  static const std::regex manufacturer(R"(^\s*Manufacturer:\s*([A-Za-z@\[\]\\^_]{3})\s*$)");
  static const std::regex model(R"(^\s*Model:\s*(\d+)\s*$)");
  static const std::regex serial(R"(^\s*Serial Number:\s*(\d+)\s*$)");
  static const std::regex name(R"(^\s*Display Product Name:\s*'(.*)'\s*$)");
  static const std::regex serialText(R"(^\s*Display Product Serial Number:\s*'(.*)'\s*$)");
  static const std::regex year(R"(^\s*(?:Made in:.*\b|Model year:\s*)((?:19|20)\d\d)\s*$)");
  static const std::regex dtd(
      R"(^\s*DTD 1:\s+(\d+)x(\d+)(i?)\s+([0-9.]+)\s*Hz\b.*?([0-9.]+)\s*MHz\b)");

  OracleBaseBlock o;
  std::istringstream lines(text);
  std::string line;
  bool inBlock = false;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_search(line, blockStart)) {
      inBlock = true;
      o.found = true;
      continue;
    }
    if (!inBlock) continue;
    if (std::regex_search(line, otherBlock)) break;
    if (std::regex_match(line, m, manufacturer)) {
      o.manufacturer = m[1];
    } else if (std::regex_match(line, m, model)) {
      o.model = std::stoul(m[1]);
    } else if (std::regex_match(line, m, serial)) {
      o.serial = std::stoul(m[1]);
    } else if (std::regex_match(line, m, name)) {
      o.name = m[1];
    } else if (std::regex_match(line, m, serialText)) {
      o.serialText = m[1];
    } else if (std::regex_match(line, m, year)) {
      o.year = std::stoi(m[1]);
    } else if (!o.hasTiming && std::regex_search(line, m, dtd)) {
      o.hasTiming = true;
      o.hActive = std::stoi(m[1]);
      o.vActive = std::stoi(m[2]);
      o.interlaced = m[3] == "i";
      o.refreshHz = std::stod(m[4]);
      o.clockMHz = std::stod(m[5]);
    }
  }
  return o;
}

TEST(EdidOracleTest, ParserAgreesWithEdidDecodeOnRealMonitors) {
  if (access(kEdidDecode, X_OK) != 0) GTEST_SKIP() << kEdidDecode << " is not installed";
  const auto fixtures = test::edidFixtures();
  ASSERT_GE(fixtures.size(), 12u) << "fixtures missing in " << test::edidFixtureDir();

  for (const auto& path : fixtures) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = test::readHexFixture(path);
    ASSERT_GE(bytes.size(), 128u);
    const auto output = runCapture({kEdidDecode, path.string()});
    ASSERT_TRUE(output.has_value()) << "cannot run " << kEdidDecode;
    const OracleBaseBlock oracle = parseOracle(*output);
    ASSERT_TRUE(oracle.found) << "no base block in edid-decode output:\n" << *output;
    ASSERT_FALSE(oracle.manufacturer.empty()) << "no manufacturer line:\n" << *output;
    ASSERT_TRUE(oracle.model.has_value()) << "no model line:\n" << *output;

    const EdidInfo info = parseEdid(bytes);
    EXPECT_EQ(info.manufacturerId, oracle.manufacturer);
    EXPECT_EQ(info.productCode, *oracle.model);
    // edid-decode prints the raw number and omits a zero one; all-ones is our
    // "no serial".
    const unsigned long rawSerial = oracle.serial.value_or(0);
    EXPECT_EQ(info.serialNumber, rawSerial == 0xFFFFFFFFul ? 0ul : rawSerial);
    EXPECT_EQ(info.monitorName, oracle.name);
    EXPECT_EQ(info.serialText, oracle.serialText);
    if (oracle.year) {
      EXPECT_EQ(info.year, *oracle.year);
    }

    ASSERT_EQ(!info.detailedTimings.empty(), oracle.hasTiming);
    if (oracle.hasTiming) {
      const DetailedTiming& t = info.detailedTimings.front();
      EXPECT_TRUE(t.preferred);
      EXPECT_EQ(t.hActive, oracle.hActive);
      // An interlaced timing stores the lines of one field; edid-decode shows
      // the frame.
      EXPECT_EQ(oracle.interlaced ? t.vActive * 2 : t.vActive, oracle.vActive);
      EXPECT_NEAR(t.pixelClockMHz, oracle.clockMHz, 0.0005);
      if (!oracle.interlaced) {
        EXPECT_NEAR(t.refreshHz, oracle.refreshHz, 0.001);
      }
    }
  }
}

TEST(EdidOracleTest, OracleReaderHandlesBothOutputStyles) {
  // Column layout differs between edid-decode releases (3 or 6 decimals,
  // wider gaps); the reader keys on labels only.
  const std::string recent =
      "Block 0, Base EDID:\n"
      "  Vendor & Product Identification:\n"
      "    Manufacturer: ACR\n    Model: 868\n    Serial Number: 1368398438\n"
      "    Made in: week 19 of 2015\n"
      "  Detailed Timing Descriptors:\n"
      "    DTD 1:  1280x1024   60.019740 Hz   5:4     63.981 kHz    108.000000 MHz (376 mm x 301 mm)\n"
      "    Display Product Name: 'B196L'\n"
      "----------------\n"
      "Block 1, CTA-861 Extension Block:\n"
      "    DTD 2:  1280x720    50.000 Hz  16:9    37.500 kHz  74.250 MHz\n"
      "    Display Product Name: 'NOT THIS'\n";
  OracleBaseBlock o = parseOracle(recent);
  EXPECT_EQ(o.manufacturer, "ACR");
  EXPECT_EQ(o.model, 868ul);
  EXPECT_EQ(o.serial, 1368398438ul);
  EXPECT_EQ(o.year, 2015);
  EXPECT_EQ(o.name, "B196L");
  EXPECT_EQ(o.hActive, 1280);
  EXPECT_DOUBLE_EQ(o.clockMHz, 108.0);
  EXPECT_NEAR(o.refreshHz, 60.01974, 1e-9);

  const std::string older =
      "Block 0, Base EDID:\n  Manufacturer: AUO\n  Model: 4332\n  Model year: 2018\n"
      "  DTD 1:  1366x768    60.093 Hz 683:384  49.036 kHz  76.300 MHz (344 mm x 193 mm)\n";
  o = parseOracle(older);
  EXPECT_EQ(o.manufacturer, "AUO");
  EXPECT_FALSE(o.serial.has_value());
  EXPECT_EQ(o.year, 2018);
  EXPECT_EQ(o.vActive, 768);
  EXPECT_DOUBLE_EQ(o.clockMHz, 76.3);
  EXPECT_TRUE(o.name.empty());
}

// The fixtures also drive the identity pass the way a real desk would.
TEST(EdidFixtureTest, RealMonitorsParseAndGetStableIdentities) {
  const auto fixtures = test::edidFixtures();
  ASSERT_GE(fixtures.size(), 12u);
  for (const auto& path : fixtures) {
    SCOPED_TRACE(path.filename().string());
    const EdidInfo info = parseEdid(test::readHexFixture(path));
    EXPECT_EQ(info.status, EdidStatus::valid);
    EXPECT_EQ(info.manufacturerId.size(), 3u);
    // The file name starts with the PNP id and product code.
    char product[5];
    std::snprintf(product, sizeof product, "%04X", info.productCode);
    EXPECT_EQ(path.filename().string().substr(0, 7), info.manufacturerId + product);
  }

  auto monitor = [](const char* file, const char* path) {
    MonitorInfo m;
    m.backend = "windows-dxva2";
    m.connectionPath = path;
    m.edidBytes = test::readHexFixture(test::edidFixtureDir() / file);
    m.edid = parseEdid(m.edidBytes);
    return m;
  };
  std::vector<MonitorInfo> desk = {
      monitor("SAM0D20-012CD51374AE.hex", "port-1"),  // two units of one model
      monitor("SAM0D20-27E26857C48F.hex", "port-2"),
      monitor("GSM0000-1168C30534EE.hex", "port-3"),  // serial 01010101, no text
      monitor("AUO10EC-52DB5CBB184D.hex", "internal"),
      monitor("LEN65EC-2B6675590369.hex", "port-4"),  // serial FFFFFFFF, text kept
  };
  assignMonitorIdentities(desk);
  EXPECT_EQ(desk[0].identityKind, IdentityKind::edid);
  EXPECT_EQ(desk[1].identityKind, IdentityKind::edid);
  EXPECT_NE(desk[0].identityKey, desk[1].identityKey);
  EXPECT_EQ(desk[0].displayName, "S24F350");
  EXPECT_EQ(desk[2].identityKind, IdentityKind::edidAndPath);
  EXPECT_FALSE(desk[2].serialUsable);
  EXPECT_EQ(desk[2].displayName, "LG TV");
  EXPECT_EQ(desk[3].identityKind, IdentityKind::edidAndPath);
  EXPECT_EQ(desk[3].displayName, "AUO monitor (product 0x10EC)");
  EXPECT_EQ(desk[4].identityKind, IdentityKind::edid);  // the serial text carries it
  EXPECT_EQ(desk[4].displayName, "LEN Y27gq-20");
}

}  // namespace
}  // namespace zorvane::display
