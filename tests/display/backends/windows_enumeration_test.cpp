// Enumeration of the Windows monitor backend over simulated monitors: ids by
// generation, the connector table, the EDID cross-check and fallback, the
// registry EDID rules, the GDI match, clone mapping and every warning text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/display/sim_monitors.h"

namespace zorvane::display::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::SimMonitorWorld;

// Wraps monitor objects into a fixture with a format tag and one computer; extra is spliced in
// before the monitors member, so it must begin with a comma.
std::string fixture(const std::string& monitors, const std::string& extra = "") {
  return R"({"format": "zorvane-sim-monitors/1", "computer": "desk")" + extra + R"(, "monitors": [)" + monitors +
         "]}";
}

// Loaded once when the test binary starts and spliced into fixtures as the hex of a monitor's
// EDID.
const std::string kDellEdid = test::edidHex("DEL2005-0771A94A1DAD.hex");  // "DEL", product 0x2005

TEST(WindowsEnumeration, IdsCarryTheGenerationAndOlderRecordsAreStale) {
  SimMonitorWorld world;
  world.write(fixture(R"({"id": "a", "vcp": {"0x10": 40}}, {"id": "b", "vcp": {"0x10": 60}})"));
  auto backend = world.backend();
  std::vector<MonitorInfo> first = backend->enumerateMonitors();
  ASSERT_EQ(first.size(), 2u);
  // Ids take the form win:<generation>:<index>, and the first enumeration of a new backend is
  // generation 1.
  EXPECT_EQ(first[0].id, "win:1:0");
  EXPECT_EQ(first[1].id, "win:1:1");
  EXPECT_EQ(first[0].backend, "sim-dxva2");  // the port's name: these monitors are simulated
  EXPECT_EQ(backend->readVcp(first[1], 0x10).current, 60);

  std::vector<MonitorInfo> second = backend->enumerateMonitors();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].id, "win:2:0");
  EXPECT_EQ(second[1].id, "win:2:1");
  // The monitor is still there, but the old record no longer reaches a handle.
  VcpResult stale = backend->readVcp(first[1], 0x10);
  EXPECT_EQ(stale.code, OperationStatus::staleMonitor);
  EXPECT_EQ(stale.message, "Monitor list changed since this monitor was enumerated (stale handle)");
  EXPECT_FALSE(stale.systemError.has_value());
  EXPECT_EQ(backend->readVcp(second[1], 0x10).current, 60);
  // Identity keys do not change with the generation.
  EXPECT_EQ(first[0].identityKey, second[0].identityKey);
  // The key has a fixed length of 16 characters and is built without the generation that the id
  // carries.
  EXPECT_EQ(first[0].identityKey.size(), 16u);
}

TEST(WindowsEnumeration, ConnectorTable) {
  struct Case {
    std::string technology;  // fixture value
    ConnectorType connector;
    bool builtIn;
    std::vector<std::string> notes;
  };
  const std::string indirect =
      "Indirect display (e.g. USB/DisplayLink dock): DDC/CI is usually not available through the indirect driver";
  // Technology values are given as names, decimal numbers or numeric strings; 8 and -5 map to no
  // connector and get a note with the code, while 16 maps to other with the indirect-display note.
  const std::vector<Case> cases = {
      {"\"hd15\"", ConnectorType::vga, false, {}},
      {"4", ConnectorType::dvi, false, {}},
      {"\"hdmi\"", ConnectorType::hdmi, false, {}},
      {"\"lvds\"", ConnectorType::internal, true, {}},
      {"10", ConnectorType::displayport, false, {}},
      {"\"displayport_embedded\"", ConnectorType::embeddedDisplayport, true, {}},
      {"13", ConnectorType::internal, true, {}},
      {"\"miracast\"", ConnectorType::wireless, false, {}},
      {"16", ConnectorType::other, false, {indirect}},
      {"\"indirect_virtual\"", ConnectorType::virtualDisplay, false, {}},
      {"\"0x80000000\"", ConnectorType::internal, true, {}},
      {"8", ConnectorType::other, false, {"Output technology code 8 not mapped"}},
      {"\"-5\"", ConnectorType::other, false, {"Output technology code -5 not mapped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technology);
    SimMonitorWorld world;
    world.write(fixture(R"({"id": "m", "output_technology": )" + c.technology + R"(, "vcp": {"0x10": 1}})"));
    auto monitors = world.backend()->enumerateMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    const MonitorInfo& m = monitors[0];
    EXPECT_EQ(m.connector, c.connector);
    EXPECT_EQ(m.builtIn, c.builtIn);
    EXPECT_EQ(m.notes, c.notes);
    // Built-in panels are not driven over DDC/CI and say nothing about it.
    EXPECT_EQ(m.ddcChannel, !c.builtIn);
    // The streamed front() is evaluated only when the expectation fails, that is when warnings is
    // non-empty, so it never reads an empty vector.
    EXPECT_TRUE(m.warnings.empty()) << m.warnings.front();
  }
}

TEST(WindowsEnumeration, FailedTargetQueryShowsOnEveryMonitor) {
  SimMonitorWorld world;
  // The target query fails for monitor a only, yet the warning is expected on both; a also loses
  // its connection path, name and EDID, and its technology code falls back to -1.
  world.write(fixture(R"({"id": "a", "target_query": "fails"}, {"id": "b"})"));
  auto monitors = world.backend()->enumerateMonitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].connector, ConnectorType::other);
  EXPECT_THAT(monitors[0].notes, ElementsAre("Output technology code -1 not mapped"));
  EXPECT_EQ(monitors[0].connectionPath, "");
  EXPECT_EQ(monitors[0].osName, "");
  EXPECT_EQ(monitors[0].edid.status, EdidStatus::missing);
  for (const MonitorInfo& m : monitors) {
    ASSERT_FALSE(m.warnings.empty());
    EXPECT_EQ(m.warnings.front(), "DisplayConfigGetDeviceInfo(target) failed for a path");
  }
  // Without a device path the monitor is not in its source's device table,
  // but it is the only physical monitor there, so it still gets the handle.
  EXPECT_TRUE(monitors[0].ddcChannel);
  EXPECT_TRUE(monitors[1].ddcChannel);
}

TEST(WindowsEnumeration, DisplayConfigurationFailuresGiveNoMonitors) {
  // A failure at either step of the display-configuration query, sizing the buffers or the query
  // itself, leaves the whole list empty rather than partial.
  for (const char* fail : {"buffer_sizes", "query"}) {
    SCOPED_TRACE(fail);
    SimMonitorWorld world;
    world.write(fixture(R"({"id": "a"})", std::string(R"(, "display_config": {"fail": ")") + fail + "\"}"));
    EXPECT_TRUE(world.backend()->enumerateMonitors().empty());
  }
}

TEST(WindowsEnumeration, EdidCrossCheckTable) {
  struct Case {
    std::string name;
    std::string edidIds;  // fixture member, or empty for the default
    std::vector<std::string> notes;
    bool staleWarning;
  };
  const std::string prefix = "EDID cross-check vs Windows display config: manufacturer ";
  // Each case sets the display configuration's ids against the same EDID: both byte orders of the
  // manufacturer code count as a match, any manufacturer or product mismatch adds the stale-EDID
  // warning, and null ids skip the cross-check entirely.
  const std::vector<Case> cases = {
      {"ids from the same EDID", "", {prefix + "match (byte order low-byte-first), product match"}, false},
      // 0x10AC is "DEL" with the high byte first.
      {"high byte first", R"("edid_ids": {"manufacturer": "0x10AC", "product": "0x2005"})",
       {prefix + "match (byte order high-byte-first), product match"}, false},
      {"other manufacturer", R"("edid_ids": {"manufacturer": "SAM", "product": "0x2005"})",
       {prefix + "MISMATCH (byte order none), product match"}, true},
      {"other product", R"("edid_ids": {"manufacturer": "DEL", "product": 7})",
       {prefix + "match (byte order low-byte-first), product MISMATCH"}, true},
      {"ids not valid", R"("edid_ids": null)", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMonitorWorld world;
    std::string entry = R"({"id": "m", "edid": ")" + kDellEdid + "\"";
    if (!c.edidIds.empty()) entry += ", " + c.edidIds;
    world.write(fixture(entry + "}"));
    auto monitors = world.backend()->enumerateMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].edid.status, EdidStatus::valid);
    EXPECT_EQ(monitors[0].notes, c.notes);
    const std::vector<std::string> stale = {
        "Registry EDID does not match Windows' display configuration for this path; EDID may be stale"};
    EXPECT_EQ(monitors[0].warnings, c.staleWarning ? stale : std::vector<std::string>{});
    // The EDID stays what the monitor is known by.
    EXPECT_EQ(monitors[0].manufacturer, "DEL");
  }
}

TEST(WindowsEnumeration, UnusableEdidFallsBackToTheDisplayConfiguration) {
  const std::string fallback = "EDID unusable; manufacturer/product taken from Windows display configuration";
  SimMonitorWorld world;
  // No EDID at all, and an EDID whose header is wrong.
  world.write(fixture(R"({"id": "none", "edid_ids": {"manufacturer": "GSM", "product": 23456}},
                         {"id": "bad", "edid": "0011223344556677", "edid_ids": {"manufacturer": "ACR", "product": 1}},
                         {"id": "noids"})"));
  // Monitor none has ids but no EDID, bad has an EDID with a wrong header, and noids has neither;
  // the first two take manufacturer and product from the ids and warn.
  auto monitors = world.backend()->enumerateMonitors();
  ASSERT_EQ(monitors.size(), 3u);
  EXPECT_EQ(monitors[0].edid.status, EdidStatus::missing);
  EXPECT_EQ(monitors[0].manufacturer, "GSM");
  EXPECT_EQ(monitors[0].productCode, 23456);
  EXPECT_THAT(monitors[0].warnings, ElementsAre(fallback));
  // A broken header only has to make the status something other than valid; which status it gets
  // is left open.
  EXPECT_NE(monitors[1].edid.status, EdidStatus::valid);
  EXPECT_EQ(monitors[1].manufacturer, "ACR");
  EXPECT_THAT(monitors[1].warnings, ElementsAre(fallback));
  // Without ids there is nothing to fall back on, and nothing is said.
  EXPECT_EQ(monitors[2].manufacturer, "");
  EXPECT_TRUE(monitors[2].warnings.empty());
}

TEST(WindowsEnumeration, RegistryEdidTable) {
  struct Case {
    std::string members;
    std::vector<std::string> warnings;
    std::size_t edidBytes;
  };
  // Pads the EDID hex with zero characters to exactly 32768 bytes at two hex digits per byte; the
  // next case adds one byte to go past that size.
  const std::string bigEdid = kDellEdid + std::string((32768 - kDellEdid.size() / 2) * 2, '0');
  // Each registry lookup failure gives one warning, using the system text of its error number
  // where one is set; a missing value, a string-typed value or an EDID over 32768 bytes is dropped
  // silently and leaves the EDID missing.
  const std::vector<Case> cases = {
      {R"("edid_registry": "class_devs_fails", "edid_registry_error": 5)", {"SetupDiGetClassDevs failed: Access is denied."}, 0},
      {R"("edid_registry": "interface_missing")", {"Monitor device interface not found for EDID lookup"}, 0},
      {R"("edid_registry": "detail_fails", "edid_registry_error": 122)",
       {"SetupDiGetDeviceInterfaceDetail failed: The data area passed to a system call is too small."}, 0},
      {R"("edid_registry": "key_inaccessible")", {"Monitor device registry key not accessible"}, 0},
      {R"("edid_registry": "value_missing")", {}, 0},
      {R"("edid_value_type": 1)", {}, 0},  // a string value is no EDID
      {R"("edid": ")" + bigEdid + R"(")", {}, 32768},
      {R"("edid": ")" + bigEdid + R"(00")", {}, 0},  // 32769 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members.substr(0, 60));
    SimMonitorWorld world;
    // edid_ids null turns off both the cross-check and the fallback, so only registry warnings can
    // appear.
    std::string entry = R"({"id": "m", "edid_ids": null, )" + c.members;
    // Cases without their own edid member get the stock EDID, so the outcome depends on the
    // registry step rather than on an absent EDID.
    if (c.members.find("\"edid\"") == std::string::npos) entry += R"(, "edid": ")" + kDellEdid + "\"";
    world.write(fixture(entry + "}"));
    auto monitors = world.backend()->enumerateMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].warnings, c.warnings);
    EXPECT_EQ(monitors[0].edidBytes.size(), c.edidBytes);
    if (c.edidBytes == 0) {
      EXPECT_EQ(monitors[0].edid.status, EdidStatus::missing);
    }
  }
}

TEST(WindowsEnumeration, GdiMonitorMatchIgnoresCaseAndMissingOnesAreNamed) {
  SimMonitorWorld world;
  // Monitor a's GDI name differs from its source name only in case and still matches; b has no GDI
  // monitor and warns, while the built-in panel has none either but stays silent.
  world.write(fixture(R"({"id": "a", "source_device_name": "\\\\.\\DISPLAY1", "gdi_device_name": "\\\\.\\display1"},
                         {"id": "b", "gdi_monitor": false},
                         {"id": "panel", "built_in": true, "gdi_monitor": false})"));
  auto monitors = world.backend()->enumerateMonitors();
  ASSERT_EQ(monitors.size(), 3u);
  EXPECT_TRUE(monitors[0].ddcChannel);
  EXPECT_TRUE(monitors[0].warnings.empty());
  EXPECT_EQ(monitors[0].sourceDeviceName, "\\\\.\\DISPLAY1");
  EXPECT_FALSE(monitors[1].ddcChannel);
  EXPECT_THAT(monitors[1].warnings, ElementsAre("Display path has no matching HMONITOR (inactive or virtual)"));
  EXPECT_FALSE(monitors[2].ddcChannel);
  EXPECT_TRUE(monitors[2].warnings.empty());
}

TEST(WindowsEnumeration, PhysicalMonitorQueryFailures) {
  struct Case {
    std::string physical;
    std::string warning;
  };
  // Getting no physical handle, through a failed count, a zero count or an error, disables DDC and
  // leaves one warning; errors are formatted like DDC call errors and nested under the failing
  // API's name.
  const std::vector<Case> cases = {
      {R"({"count_fails": true})", "No physical monitor handle for this display"},
      {R"({"count": 0})", "No physical monitor handle for this display"},
      {R"({"error": "0xC0262581"})",
       "GetPhysicalMonitorsFromHMONITOR failed: GetPhysicalMonitorsFromHMONITOR: "
       "ERROR_GRAPHICS_I2C_DEVICE_DOES_NOT_EXIST \u2014 no DDC/CI device answered; DDC/CI may be disabled in the "
       "monitor menu, or a dock/adapter blocks it"},
      {R"({"error": 31})",
       "GetPhysicalMonitorsFromHMONITOR failed: GetPhysicalMonitorsFromHMONITOR: A device attached to the system "
       "is not functioning."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.physical);
    SimMonitorWorld world;
    world.write(fixture(R"({"id": "m", "physical_monitors": )" + c.physical + "}"));
    auto backend = world.backend();
    auto monitors = backend->enumerateMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_FALSE(monitors[0].ddcChannel);
    EXPECT_THAT(monitors[0].warnings, ElementsAre(c.warning));
    // A record without a handle fails its reads with noDdcChannel rather than being treated as
    // stale.
    VcpResult r = backend->readVcp(monitors[0], 0x10);
    EXPECT_EQ(r.code, OperationStatus::noDdcChannel);
    EXPECT_EQ(r.message, "No physical monitor handle (run `monitor list` again if displays changed)");
  }
}

TEST(WindowsEnumeration, CloneGroupsMapByDeviceOrder) {
  SimMonitorWorld world;
  // Two monitors showing one source (clone mode) and a third on its own.
  world.write(fixture(R"({"id": "left", "source_device_name": "\\\\.\\DISPLAY1", "vcp": {"0x10": 11}},
                         {"id": "right", "source_device_name": "\\\\.\\DISPLAY1", "vcp": {"0x10": 22}},
                         {"id": "solo", "source_device_name": "\\\\.\\DISPLAY2", "vcp": {"0x10": 33}})"));
  auto backend = world.backend();
  auto monitors = backend->enumerateMonitors();
  ASSERT_EQ(monitors.size(), 3u);
  // Both clone members get the same note with the monitor count, and the solo monitor gets none.
  const std::string clone =
      "Logical display has 2 physical monitors (clone mode); handle chosen by device order (heuristic)";
  EXPECT_THAT(monitors[0].notes, ElementsAre(clone));
  EXPECT_THAT(monitors[1].notes, ElementsAre(clone));
  EXPECT_TRUE(monitors[2].notes.empty());
  // Each record reaches its own monitor.
  EXPECT_EQ(backend->readVcp(monitors[0], 0x10).current, 11);
  EXPECT_EQ(backend->readVcp(monitors[1], 0x10).current, 22);
  EXPECT_EQ(backend->readVcp(monitors[2], 0x10).current, 33);
}

TEST(WindowsEnumeration, TargetMissingFromTheActiveDevicesTable) {
  const std::string unmapped = "Could not map this monitor to a physical monitor handle";
  {
    SCOPED_TRACE("one physical monitor: it is the one");
    SimMonitorWorld world;
    // device_id differs from the device path, so the target is missing from the device table, yet
    // with only one physical monitor behind the source it still gets the handle.
    world.write(fixture(R"({"id": "m", "device_id": "\\\\?\\DISPLAY#OTHER", "vcp": {"0x10": 5}})"));
    auto backend = world.backend();
    auto monitors = backend->enumerateMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].ddcChannel);
    EXPECT_EQ(backend->readVcp(monitors[0], 0x10).current, 5);
  }
  {
    SCOPED_TRACE("two physical monitors: no guess");
    SimMonitorWorld world;
    // Two monitors share source S and neither is found in the device table, since a is inactive
    // and b has another device id, so neither gets a handle.
    world.write(fixture(R"({"id": "a", "source_device_name": "S", "active_device": false},
                           {"id": "b", "source_device_name": "S", "device_id": "elsewhere"})"));
    auto monitors = world.backend()->enumerateMonitors();
    ASSERT_EQ(monitors.size(), 2u);
    for (const MonitorInfo& m : monitors) {
      EXPECT_FALSE(m.ddcChannel);
      EXPECT_THAT(m.warnings, ElementsAre(unmapped));
    }
  }
  {
    SCOPED_TRACE("the device table names more monitors than the GDI monitor has handles");
    SimMonitorWorld world;
    // Source S lists two devices, but the GDI monitor yields only one handle: a gets it and b is
    // left unmapped.
    world.write(fixture(R"({"id": "a", "source_device_name": "S", "physical_monitors": {"count": 1}},
                           {"id": "b", "source_device_name": "S"})"));
    auto monitors = world.backend()->enumerateMonitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_TRUE(monitors[0].ddcChannel);
    EXPECT_FALSE(monitors[1].ddcChannel);
    EXPECT_THAT(monitors[1].warnings, ElementsAre(unmapped));
  }
}

TEST(WindowsEnumeration, DeviceIdsCompareWithoutCase) {
  SimMonitorWorld world;
  // Monitor b's device id differs from its path only in case and still maps; the shared source
  // makes the pair a clone group.
  world.write(fixture(R"({"id": "a", "source_device_name": "S", "device_path": "\\\\?\\DISPLAY#DEL2005#A"},
                         {"id": "b", "source_device_name": "S", "device_path": "\\\\?\\DISPLAY#DEL2005#B",
                          "device_id": "\\\\?\\display#del2005#b"})"));
  auto monitors = world.backend()->enumerateMonitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_TRUE(monitors[0].ddcChannel);
  EXPECT_TRUE(monitors[1].ddcChannel);
  EXPECT_THAT(monitors[1].notes, ElementsAre(HasSubstr("clone mode")));
}

TEST(WindowsEnumeration, NamesAndLimitations) {
  SimMonitorWorld world;
  world.write(fixture(""));
  auto backend = world.backend();
  EXPECT_EQ(backend->backendName(), "sim-dxva2");
  EXPECT_EQ(backend->platformName(), "windows");
  // The limitations are fixed texts, expected in exactly this order whatever the fixture holds.
  EXPECT_THAT(backend->knownLimitations(),
              ElementsAre("Built-in laptop panels are not controlled over DDC/CI (Windows uses WMI brightness instead)",
                          "Indirect displays (USB/DisplayLink docks, Miracast, virtual displays) usually expose no "
                          "DDC/CI",
                          "In clone mode the physical-monitor-to-display mapping uses device order (heuristic)",
                          "Dxva2 calls cannot be cancelled; a call that exceeds its timeout leaves that monitor "
                          "unusable until the next enumeration",
                          "Only active display paths are enumerated (monitors that are off or on another input may "
                          "be missing)"));
  // An empty fixture yields no monitors and raises no error.
  EXPECT_TRUE(backend->enumerateMonitors().empty());
}

TEST(WindowsEnumeration, RealEdidsGiveTheirIdentity) {
  SimMonitorWorld world;
  // friendly_name becomes osName, manufacturer and product come from each EDID, and two different
  // EDIDs give two different identity keys.
  world.write(fixture(R"({"id": "dell", "friendly_name": "DELL D1918H", "edid": ")" + kDellEdid + R"("},
                         {"id": "benq", "edid": ")" + test::edidHex("BNQ7685-4D87FEA7CC42.hex") + R"("})"));
  auto monitors = world.backend()->enumerateMonitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].osName, "DELL D1918H");
  EXPECT_EQ(monitors[0].manufacturer, "DEL");
  EXPECT_EQ(monitors[0].productCode, 0x2005);
  EXPECT_EQ(monitors[1].manufacturer, "BNQ");
  EXPECT_NE(monitors[0].identityKey, monitors[1].identityKey);
  EXPECT_FALSE(monitors[0].displayName.empty());
}

}  // namespace
}  // namespace zorvane::display::windows
