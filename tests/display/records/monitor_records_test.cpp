/*
 * Pins down the plain record and enum types of the display layer. It checks the default
 * MonitorInfo values, copying and moving of its vectors, DdcStatus keeping a present zero error
 * apart from none, the numeric values of OperationStatus, and the name functions including their
 * out-of-range fallbacks. It also checks the shape of the UTC timestamp and that a backend can be
 * used and destroyed only through IMonitorBackend.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "zorvane/display/ddc_status.h"
#include "zorvane/display/monitor_backend.h"
#include "zorvane/display/monitor_enums.h"
#include "zorvane/display/monitor_info.h"
#include "zorvane/display/utc_time.h"

namespace zorvane::display {
namespace {

// Every text and list member starts empty. identityKind is compared as its underlying number 2, so
// renumbering that enum fails here even if the names stay.
TEST(MonitorInfoTest, DefaultRecordIsEmptyWithConnectionPathIdentityKind) {
  const MonitorInfo m;
  for (const std::string* s : {&m.id, &m.backend, &m.osName, &m.identityKey, &m.manufacturer,
                               &m.displayName, &m.serialHash, &m.sourceDeviceName,
                               &m.connectionPath}) {
    EXPECT_TRUE(s->empty());
  }
  for (const auto* v : {&m.identityNotes, &m.notes, &m.warnings}) EXPECT_TRUE(v->empty());
  EXPECT_TRUE(m.edidBytes.empty());
  EXPECT_EQ(m.edid.status, EdidStatus::missing);
  EXPECT_EQ(m.productCode, 0);
  EXPECT_EQ(m.connector, ConnectorType::unknown);
  EXPECT_FALSE(m.serialUsable);
  EXPECT_FALSE(m.builtIn);
  EXPECT_FALSE(m.ddcChannel);
  EXPECT_EQ(static_cast<int>(m.identityKind), 2);
}

// Fills every vector member, including the nested edid.warnings, so copy and move can be compared
// member by member.
MonitorInfo filledMonitor() {
  MonitorInfo m;
  m.id = "win:3:0";
  m.edidBytes = {0x00, 0xFF, 0x10, 0xAC};
  m.identityNotes = {"identity note"};
  m.notes = {"note a", "note b"};
  m.warnings = {"warning"};
  m.edid.warnings = {"edid warning"};
  return m;
}

TEST(MonitorInfoTest, CopyKeepsEveryVectorAndMoveEmptiesTheSource) {
  MonitorInfo source = filledMonitor();
  const MonitorInfo copy = source;
  EXPECT_EQ(copy.edidBytes, source.edidBytes);
  EXPECT_EQ(copy.identityNotes, source.identityNotes);
  EXPECT_EQ(copy.notes, source.notes);
  EXPECT_EQ(copy.warnings, source.warnings);
  EXPECT_EQ(copy.edid.warnings, source.edid.warnings);

  // The moved-to record must hold the same contents as the earlier copy, which serves as the
  // reference once the source has been emptied.
  const MonitorInfo moved = std::move(source);
  EXPECT_EQ(moved.notes, copy.notes);
  EXPECT_EQ(moved.edidBytes, copy.edidBytes);
  // A moved-from std::vector is empty in every standard library we build with.
  EXPECT_TRUE(source.edidBytes.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.identityNotes.empty());
  EXPECT_TRUE(source.notes.empty());
  EXPECT_TRUE(source.warnings.empty());
}

// Passing 0u yields an engaged optional holding zero. std::optional compares an engaged zero as
// unequal to an empty optional, and the copies keep that difference.
TEST(DdcStatusTest, PresentZeroSystemErrorIsDistinctFromNoneAndSurvivesCopy) {
  const DdcStatus withZero = makeDdcStatus(OperationStatus::transferFailed, "bad reply", 0u);
  const DdcStatus without = makeDdcStatus(OperationStatus::transferFailed, "bad reply", std::nullopt);
  const DdcStatus copyWithZero = withZero;
  const DdcStatus copyWithout = without;
  ASSERT_TRUE(copyWithZero.systemError.has_value());
  EXPECT_EQ(*copyWithZero.systemError, 0u);
  EXPECT_FALSE(copyWithout.systemError.has_value());
  EXPECT_NE(copyWithZero.systemError, copyWithout.systemError);
  EXPECT_EQ(copyWithZero.message, "bad reply");
  EXPECT_EQ(copyWithZero.code, OperationStatus::transferFailed);
}

// Each listed status is pinned to its number, so inserting or reordering enumerators breaks this
// table; the list skips 7.
TEST(DdcStatusTest, StatusCodesKeepTheirWireNumbers) {
  const std::pair<OperationStatus, int> cases[] = {
      {OperationStatus::ok, 0},           {OperationStatus::unavailableInSession, 1},
      {OperationStatus::noDdcChannel, 2}, {OperationStatus::timedOut, 3},
      {OperationStatus::transferFailed, 4}, {OperationStatus::vcpUnsupported, 5},
      {OperationStatus::staleMonitor, 6}, {OperationStatus::refused, 8},
      {OperationStatus::invalidRequest, 9},
  };
  for (auto [status, number] : cases) EXPECT_EQ(static_cast<int>(status), number);
}

// Each name function maps every enumerator to a lower snake_case text. A value cast from outside
// the enum falls back to "unknown" for connector, input select and presence states, but to
// "missing" for EDID status.
TEST(EnumNamesTest, EveryValueAndOutOfRangeValues) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {connectorTypeName(ConnectorType::unknown), "unknown"},
      {connectorTypeName(ConnectorType::internal), "internal"},
      {connectorTypeName(ConnectorType::hdmi), "hdmi"},
      {connectorTypeName(ConnectorType::displayport), "displayport"},
      {connectorTypeName(ConnectorType::embeddedDisplayport), "embedded_displayport"},
      {connectorTypeName(ConnectorType::usbC), "usb_c"},
      {connectorTypeName(ConnectorType::thunderbolt), "thunderbolt"},
      {connectorTypeName(ConnectorType::dvi), "dvi"},
      {connectorTypeName(ConnectorType::vga), "vga"},
      {connectorTypeName(ConnectorType::wireless), "wireless"},
      {connectorTypeName(ConnectorType::virtualDisplay), "virtual"},
      {connectorTypeName(ConnectorType::other), "other"},
      {connectorTypeName(static_cast<ConnectorType>(12)), "unknown"},
      {connectorTypeName(static_cast<ConnectorType>(-1)), "unknown"},
      {edidStatusName(EdidStatus::missing), "missing"},
      {edidStatusName(EdidStatus::invalid), "invalid"},
      {edidStatusName(EdidStatus::checksumMismatch), "checksum_mismatch"},
      {edidStatusName(EdidStatus::valid), "valid"},
      {edidStatusName(static_cast<EdidStatus>(4)), "missing"},
      {inputSelectStatusName(InputSelectStatus::notTested), "not_tested"},
      {inputSelectStatusName(InputSelectStatus::unsupported), "unsupported"},
      {inputSelectStatusName(InputSelectStatus::unknown), "unknown"},
      {inputSelectStatusName(InputSelectStatus::readable), "readable"},
      {inputSelectStatusName(InputSelectStatus::writeAcceptedUnverified), "write_accepted_unverified"},
      {inputSelectStatusName(InputSelectStatus::writableVerified), "writable_verified"},
      {inputSelectStatusName(InputSelectStatus::writeFailed), "write_failed"},
      {inputSelectStatusName(static_cast<InputSelectStatus>(7)), "unknown"},
      {presenceStateName(PresenceState::unknown), "unknown"},
      {presenceStateName(PresenceState::active), "active"},
      {presenceStateName(PresenceState::presentNoDdc), "present_no_ddc"},
      {presenceStateName(PresenceState::presentNotProbed), "present_not_probed"},
      {presenceStateName(PresenceState::absent), "absent"},
      {presenceStateName(static_cast<PresenceState>(5)), "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The clock value cannot be predicted, so only the shape is checked: 20 characters, fixed
// separators, a trailing Z, and a year matching 20xx.
TEST(UtcTimeTest, FormatIsTwentyCharactersOfIso8601Utc) {
  const std::string now = utcNowIso8601();
  EXPECT_EQ(now.size(), 20u);
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(20\d\d-[01]\d-[0-3]\dT[0-2]\d:[0-5]\d:[0-6]\dZ)")))
      << now;
}

// A backend can be implemented and destroyed through the interface.
class FakeBackend final : public IMonitorBackend {
 public:
  // The flag pointer is borrowed, not owned, and must outlive the backend.
  explicit FakeBackend(bool* destroyed) : destroyed_(destroyed) {}
  // Since this destructor overrides, the base destructor is virtual, which lets deletion through
  // IMonitorBackend reach it.
  ~FakeBackend() override { *destroyed_ = true; }
  std::string backendName() const override { return "fake"; }
  std::string platformName() const override { return "test"; }
  // Returns one record stamped with this backend's name, so the caller can see which backend
  // produced it.
  std::vector<MonitorInfo> enumerateMonitors() override {
    MonitorInfo m;
    m.backend = backendName();
    return {m};
  }
  // The failure travels in the result's code and message rather than as an exception.
  CapabilitiesResult readCapabilitiesString(const MonitorInfo&) override {
    CapabilitiesResult r;
    r.code = OperationStatus::noDdcChannel;
    r.message = "no handle";
    r.attempts = 1;
    return r;
  }
  // Echoes the requested code, so the caller can match the reply to its request.
  VcpResult readVcp(const MonitorInfo&, uint8_t code) override {
    VcpResult r;
    r.vcpCode = code;
    r.current = 0x11;
    r.attempts = 1;
    return r;
  }
  // Every write is refused, whatever the monitor, code or value.
  OperationResult writeVcp(const MonitorInfo&, uint8_t, uint16_t) override {
    OperationResult r;
    r.code = OperationStatus::refused;
    return r;
  }
  std::vector<std::string> knownLimitations() const override { return {"fake"}; }

 private:
  bool* destroyed_;
};

// Every call goes through the base pointer; reset must run the derived destructor, which sets the
// flag.
TEST(MonitorBackendTest, InterfaceCarriesStatusInResultsAndDestroysThroughBase) {
  bool destroyed = false;
  std::unique_ptr<IMonitorBackend> backend = std::make_unique<FakeBackend>(&destroyed);
  const auto monitors = backend->enumerateMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].backend, "fake");
  EXPECT_EQ(backend->readCapabilitiesString(monitors[0]).code, OperationStatus::noDdcChannel);
  EXPECT_EQ(backend->readVcp(monitors[0], 0x60).vcpCode, 0x60);
  EXPECT_EQ(backend->writeVcp(monitors[0], 0x60, 0x0F).code, OperationStatus::refused);
  backend.reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace zorvane::display
