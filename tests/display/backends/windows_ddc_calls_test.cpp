// DDC/CI calls of the Windows monitor backend over simulated monitors: the
// error-status table, capabilities lengths, the low 16 bits, momentary codes,
// time-outs and hung marks, stale records, the cap on abandoned calls and a
// thread that cannot be started.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/display/sim_monitors.h"
#include "tests/support/wait_for.h"

namespace zorvane::display::windows {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using test::SimMonitorWorld;

// Message expected once a monitor record is fenced, either after one of its calls timed out or
// when the cap on abandoned calls is already full, as the cap tests below show.
const char* const kHung = "A previous DDC call on this monitor did not return; re-enumerate before retrying";

// Wraps monitor JSON objects into a simulation fixture with one computer; the argument is spliced
// in as-is, so it must be a comma-separated list of objects, or empty for no monitors.
std::string fixture(const std::string& monitors) {
  return R"({"computer": "desk", "monitors": [)" + monitors + "]}";
}

// Threads of this process, from procfs.
int threadCount() {
  // Reads the status file word by word until the Threads: key and returns the number after it, or
  // -1 when the file cannot be read or has no such key.
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      int n = 0;
      status >> n;
      return n;
    }
  }
  return -1;
}

// Whole milliseconds elapsed on the steady clock since start, truncated toward zero by
// duration_cast.
long long millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(WindowsDdcCalls, DefaultLimitsAreSixTwoAndTwoSeconds) {
  WindowsBackendOptions defaults;
  EXPECT_EQ(defaults.capabilitiesLimit, 6000ms);
  EXPECT_EQ(defaults.readLimit, 2000ms);
  EXPECT_EQ(defaults.writeLimit, 2000ms);
  // This is the seconds format used inside the time-out messages below: whole seconds carry no
  // decimal point, and fractions keep only their significant digits.
  EXPECT_EQ(limitText(6000ms), "6 s");
  EXPECT_EQ(limitText(2000ms), "2 s");
  EXPECT_EQ(limitText(250ms), "0.25 s");
  EXPECT_EQ(limitText(1500ms), "1.5 s");
}

// Each row maps one error number to the status and message expected from all three DDC operations;
// table entries add the symbolic name and an em dash, other numbers get plain system text.
TEST(WindowsDdcCalls, ErrorStatusTable) {
  struct Row {
    uint32_t error;
    OperationStatus code;
    std::string name;  // after "ERROR_GRAPHICS_", empty for the system text
    std::string text;
  };
  const std::vector<Row> rows = {
      {0xC0262580, OperationStatus::noDdcChannel, "I2C_NOT_SUPPORTED",
       "the display driver/connection offers no I2C/DDC channel"},
      {0xC0262581, OperationStatus::noDdcChannel, "I2C_DEVICE_DOES_NOT_EXIST",
       "no DDC/CI device answered; DDC/CI may be disabled in the monitor menu, or a dock/adapter blocks it"},
      {0xC0262582, OperationStatus::transferFailed, "I2C_ERROR_TRANSMITTING_DATA", "I2C write failed"},
      {0xC0262583, OperationStatus::transferFailed, "I2C_ERROR_RECEIVING_DATA", "I2C read failed"},
      {0xC0262584, OperationStatus::vcpUnsupported, "DDCCI_VCP_NOT_SUPPORTED",
       "monitor reports this VCP code as unsupported"},
      {0xC0262585, OperationStatus::transferFailed, "DDCCI_INVALID_DATA", "monitor returned invalid data"},
      {0xC0262586, OperationStatus::transferFailed, "DDCCI_MONITOR_RETURNED_INVALID_TIMING_STATUS_BYTE",
       "invalid timing status byte"},
      {0xC0262587, OperationStatus::transferFailed, "DDCCI_INVALID_CAPABILITIES_STRING",
       "capabilities string was malformed"},
      {0xC0262588, OperationStatus::transferFailed, "MCA_INTERNAL_ERROR", "monitor configuration API internal error"},
      {0xC0262589, OperationStatus::transferFailed, "DDCCI_INVALID_MESSAGE_COMMAND", "invalid DDC/CI reply command"},
      {0xC026258A, OperationStatus::transferFailed, "DDCCI_INVALID_MESSAGE_LENGTH", "invalid DDC/CI reply length"},
      {0xC026258B, OperationStatus::transferFailed, "DDCCI_INVALID_MESSAGE_CHECKSUM",
       "DDC/CI reply checksum error (often a dock, long cable or adapter)"},
      {0xC026258C, OperationStatus::staleMonitor, "INVALID_PHYSICAL_MONITOR_HANDLE",
       "monitor handle is no longer valid; re-enumerate"},
      {0xC026258D, OperationStatus::staleMonitor, "MONITOR_NO_LONGER_EXISTS", "monitor was disconnected"},
      {0xC02625E0, OperationStatus::unavailableInSession, "ONLY_CONSOLE_SESSION_SUPPORTED",
       "DDC/CI is unavailable in Remote Desktop sessions; run locally"},
      {0xC02625E4, OperationStatus::invalidRequest, "INVALID_POINTER", "invalid pointer passed to the API"},
      {0xC02625E5, OperationStatus::noDdcChannel, "NO_MONITORS_CORRESPOND_TO_DISPLAY_DEVICE",
       "no physical monitor behind this display device"},
      // Outside the table: the system's text, without its line break ...
      {31, OperationStatus::transferFailed, "", "A device attached to the system is not functioning."},
      // ... the fixture's own text, trimmed ...
      {0xDEAD, OperationStatus::transferFailed, "", "Odd failure"},
      // ... or, when the system has none, the number.
      {0xC0262599, OperationStatus::transferFailed, "", "Win32 error 3223725465"},
  };
  // One monitor per row; every operation fails with that row's error.
  std::string monitors;
  // Builds one simulated monitor per row, whose capabilities, read and write faults all return
  // that row's error number written in decimal.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string e = std::to_string(rows[i].error);
    if (i > 0) monitors += ",";
    monitors += R"({"id": "m)" + std::to_string(i) + R"J(", "capabilities": "(vcp(10))", "vcp": {"0x10": 1},
                   "faults": {"capabilities": {"error": )J" + e + R"(}, "read": {"error": )" + e +
                R"(}, "write": {"error": )" + e + "}}}";
  }
  SimMonitorWorld world;
  // The fixture gives 0xDEAD a text ending in CR LF and spaces that must be trimmed, while 31
  // relies on the system's own text and 0xC0262599 on there being none, so only its decimal number
  // is shown.
  world.write(R"({"error_texts": {"0xDEAD": "Odd failure \r\n  "}, "monitors": [)" + monitors + "]}");
  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  ASSERT_EQ(list.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.error);
    // Example: for row 0xC0262583 the read message is "GetVCPFeatureAndVCPFeatureReply:
    // ERROR_GRAPHICS_I2C_ERROR_RECEIVING_DATA — I2C read failed"; for row 31 it is the API name, a
    // colon and the system text.
    auto message = [&](const std::string& api) {
      return row.name.empty() ? api + ": " + row.text : api + ": ERROR_GRAPHICS_" + row.name + " \u2014 " + row.text;
    };
    VcpResult read = backend->readVcp(list[i], 0x10);
    EXPECT_EQ(read.code, row.code);
    EXPECT_EQ(read.message, message("GetVCPFeatureAndVCPFeatureReply"));
    EXPECT_EQ(read.systemError, std::optional<uint32_t>(row.error));
    EXPECT_EQ(read.vcpCode, 0x10);
    // The failed call is expected to be tried once, without a retry, and its reported duration to
    // round to zero milliseconds.
    EXPECT_EQ(read.attempts, 1);
    EXPECT_EQ(read.durationMs, 0);
    OperationResult write = backend->writeVcp(list[i], 0x10, 5);
    EXPECT_EQ(write.code, row.code);
    EXPECT_EQ(write.message, message("SetVCPFeature"));
    EXPECT_EQ(write.systemError, std::optional<uint32_t>(row.error));
    CapabilitiesResult caps = backend->readCapabilitiesString(list[i]);
    EXPECT_EQ(caps.code, row.code);
    EXPECT_EQ(caps.message, message("CapabilitiesRequestAndCapabilitiesReply"));
    // A failed capabilities request leaves the string empty rather than partly filled.
    EXPECT_EQ(caps.capabilities, "");
  }
}

TEST(WindowsDdcCalls, CapabilitiesLengthRule) {
  struct Case {
    std::string fault;
    OperationStatus code;
    std::string capabilities;
  };
  const std::string caps = "(prot(monitor)type(lcd)model(U2720Q)cmds(01 02 03 07 0C E3 F3)vcp(10 12 60(0F 11 1B)))";
  // The length fault sets the reported capabilities length: 0 and 65537 are rejected, 65536 is the
  // largest accepted, 20 keeps the first 20 characters, and 4000 is longer than the text, so the
  // padding after it is removed.
  const std::vector<Case> cases = {
      {R"({"length": 0})", OperationStatus::transferFailed, ""},
      {R"({"length": 65537})", OperationStatus::transferFailed, ""},
      {R"({"length": 65536})", OperationStatus::ok, caps},       // the largest length taken
      {R"({"length": 20})", OperationStatus::ok, caps.substr(0, 20)},  // what fits
      {R"({"length": 4000})", OperationStatus::ok, caps},        // zero bytes after the text are cut
      {R"({"length_error": "0xC0262583"})", OperationStatus::transferFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SimMonitorWorld world;
    world.write(fixture(R"({"id": "m", "capabilities": ")" + caps + R"(", "faults": {"capabilities": )" + c.fault +
                        "}}"));
    auto backend = world.backend();
    auto list = backend->enumerateMonitors();
    ASSERT_EQ(list.size(), 1u);
    CapabilitiesResult r = backend->readCapabilitiesString(list[0]);
    EXPECT_EQ(r.code, c.code) << r.message;
    EXPECT_EQ(r.capabilities, c.capabilities);
    // Only the two out-of-range lengths carry system error 13 with its system text; the
    // length_error case is checked for its status alone.
    if (c.fault.find("\"length\": 0") != std::string::npos || c.fault.find("65537") != std::string::npos) {
      EXPECT_EQ(r.systemError, std::optional<uint32_t>(13));
      EXPECT_EQ(r.message, "CapabilitiesRequestAndCapabilitiesReply: The data is invalid.");
    }
  }
}

TEST(WindowsDdcCalls, ReadsKeepTheLowSixteenBitsAndMarkMomentaryCodes) {
  SimMonitorWorld world;
  world.write(fixture(R"({"id": "m", "vcp": {
      "0x60": {"current": "0x12340F0F", "maximum": "0x10012"},
      "0x10": {"current": 75, "maximum": 100},
      "0x04": {"current": 0, "maximum": 1, "momentary": true}}})"));
  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  ASSERT_EQ(list.size(), 1u);
  // Only the low 16 bits of each value are kept: current 0x12340F0F becomes 0x0F0F and maximum
  // 0x10012 becomes 0x0012.
  VcpResult input = backend->readVcp(list[0], 0x60);
  EXPECT_EQ(input.code, OperationStatus::ok);
  EXPECT_EQ(input.current, 0x0F0F);
  EXPECT_EQ(input.maximum, 0x0012);
  EXPECT_FALSE(input.momentary);
  VcpResult brightness = backend->readVcp(list[0], 0x10);
  EXPECT_EQ(brightness.current, 75);
  EXPECT_EQ(brightness.maximum, 100);
  EXPECT_TRUE(backend->readVcp(list[0], 0x04).momentary);
  // A code absent from the monitor's vcp map is reported as unsupported, with the requested code
  // echoed and current left at 0.
  VcpResult missing = backend->readVcp(list[0], 0x14);
  EXPECT_EQ(missing.code, OperationStatus::vcpUnsupported);
  EXPECT_EQ(missing.vcpCode, 0x14);
  EXPECT_EQ(missing.current, 0);
}

TEST(WindowsDdcCalls, WritesReachTheMonitor) {
  SimMonitorWorld world;
  world.write(fixture(R"({"id": "m", "vcp": {"0x10": {"current": 10, "maximum": 100}}})"));
  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  ASSERT_EQ(list.size(), 1u);
  OperationResult w = backend->writeVcp(list[0], 0x10, 55);
  EXPECT_EQ(w.code, OperationStatus::ok);
  EXPECT_EQ(w.message, "");
  EXPECT_FALSE(w.systemError.has_value());
  EXPECT_EQ(w.attempts, 1);
  // Reading back through the same backend shows the write changed the simulated monitor, not
  // merely that the write reported ok.
  EXPECT_EQ(backend->readVcp(list[0], 0x10).current, 55);
  // A second backend (another process would do the same) sees the new value.
  auto other = world.backend();
  EXPECT_EQ(other->readVcp(other->enumerateMonitors()[0], 0x10).current, 55);
}

TEST(WindowsDdcCalls, HungReadTimesOutAndFencesTheMonitorUntilReEnumeration) {
  SimMonitorWorld world;
  world.write(fixture(R"({"id": "m", "vcp": {"0x10": 30, "0x60": 15},
                          "faults": {"read": {"hang_ms": -1, "times": 1}}})"));
  WindowsBackendOptions options = SimMonitorWorld::fastOptions();
  options.readLimit = 2000ms;  // the product's
  auto backend = world.backend(options);
  auto list = backend->enumerateMonitors();
  ASSERT_EQ(list.size(), 1u);

  const auto start = std::chrono::steady_clock::now();
  VcpResult hung = backend->readVcp(list[0], 0x10);
  const long long took = millisSince(start);
  EXPECT_EQ(hung.code, OperationStatus::timedOut);
  EXPECT_EQ(hung.message, "Get VCP did not complete within 2 s");
  EXPECT_FALSE(hung.systemError.has_value());
  // The call waits out the full limit before reporting timedOut, so it can never take less than
  // 2000 ms.
  EXPECT_GE(took, 2000);
  // The limit and 1.5 s for a loaded machine to run the call's threads; a
  // doubled limit (4 s) still fails.
  EXPECT_LT(took, 2000 + 1500) << "the limit plus a margin for a loaded machine";
  // The blocked call's thread is left running rather than joined, and the backend counts it as
  // abandoned.
  EXPECT_EQ(backend->abandonedCalls(), 1);

  // The same record fails at once, without touching the monitor.
  const std::size_t callsBefore = world.journal().size();
  for (uint8_t code : {uint8_t{0x10}, uint8_t{0x60}}) {
    VcpResult again = backend->readVcp(list[0], code);
    EXPECT_EQ(again.code, OperationStatus::timedOut);
    EXPECT_EQ(again.message, kHung);
  }
  EXPECT_EQ(backend->writeVcp(list[0], 0x10, 1).message, kHung);
  EXPECT_EQ(backend->readCapabilitiesString(list[0]).message, kHung);
  EXPECT_EQ(world.journal().size(), callsBefore);

  // A new enumeration gives the monitor a fresh handle; the hung one is kept
  // for the call still blocked on it (the simulation fails the test if it
  // is destroyed under that call).
  auto fresh = backend->enumerateMonitors();
  ASSERT_EQ(fresh.size(), 1u);
  // Generation 2, index 0: ids take the form win:<generation>:<index>, and each enumeration raises
  // the generation.
  EXPECT_EQ(fresh[0].id, "win:2:0");
  EXPECT_EQ(backend->readVcp(fresh[0], 0x10).current, 30);
  // The fenced record from generation 1 is now reported as stale, because a newer enumeration has
  // replaced it.
  EXPECT_EQ(backend->readVcp(list[0], 0x10).code, OperationStatus::staleMonitor);
}

TEST(WindowsDdcCalls, TimeOutTextsOfCapabilitiesAndWrites) {
  SimMonitorWorld world;
  world.write(fixture(R"J({"id": "m", "capabilities": "(vcp(10))", "vcp": {"0x10": 1},
                          "faults": {"capabilities": {"hang_ms": -1}, "write": {"hang_ms": -1}}})J"));
  WindowsBackendOptions options = SimMonitorWorld::fastOptions();
  options.capabilitiesLimit = 200ms;
  options.writeLimit = 250ms;
  auto backend = world.backend(options);
  auto list = backend->enumerateMonitors();
  CapabilitiesResult caps = backend->readCapabilitiesString(list[0]);
  EXPECT_EQ(caps.code, OperationStatus::timedOut);
  EXPECT_EQ(caps.message, "Capabilities request did not complete within 0.2 s");
  // Re-enumerates because the capabilities time-out fenced the first record; without it, the write
  // would get the fenced message instead of its own time-out text.
  list = backend->enumerateMonitors();
  OperationResult write = backend->writeVcp(list[0], 0x10, 9);
  EXPECT_EQ(write.code, OperationStatus::timedOut);
  // Unlike the read and capabilities texts, the write time-out text says the outcome is unknown.
  EXPECT_EQ(write.message, "Set VCP did not complete within 0.25 s; the value may or may not have been applied");
}

TEST(WindowsDdcCalls, LateRepliesInsideAndOutsideTheLimit) {
  SimMonitorWorld world;
  // The read faults apply in order, once each: the first read is delayed 100 ms and the second
  // 2500 ms.
  world.write(fixture(R"({"id": "m", "vcp": {"0x10": 42},
                          "faults": {"read": [{"delay_ms": 100, "times": 1}, {"delay_ms": 2500, "times": 1}]}})"));
  // Each reply a second and more from the limit, on its side: a loaded
  // machine's delays do not carry one across.
  WindowsBackendOptions options = SimMonitorWorld::fastOptions();
  options.readLimit = 1500ms;
  auto backend = world.backend(options);
  auto list = backend->enumerateMonitors();
  VcpResult inTime = backend->readVcp(list[0], 0x10);
  EXPECT_EQ(inTime.code, OperationStatus::ok);
  EXPECT_EQ(inTime.current, 42);
  VcpResult late = backend->readVcp(list[0], 0x10);
  EXPECT_EQ(late.code, OperationStatus::timedOut);
  EXPECT_EQ(late.current, 0) << "a value that arrives after the limit is discarded";
  // Once the late reply has arrived, its thread is gone and no longer counts.
  EXPECT_TRUE(test::waitFor([&] { return backend->abandonedCalls() == 0; }, 10s));
}

TEST(WindowsDdcCalls, RecordsThatReachNoHandle) {
  SimMonitorWorld world;
  // built_in marks a panel without a DDC channel, so its record exists but reads fail with
  // noDdcChannel rather than stale.
  world.write(fixture(R"({"id": "panel", "built_in": true}, {"id": "m", "vcp": {"0x10": 1}})"));
  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  ASSERT_EQ(list.size(), 2u);
  VcpResult panel = backend->readVcp(list[0], 0x10);
  EXPECT_EQ(panel.code, OperationStatus::noDdcChannel);
  EXPECT_EQ(panel.message, "No physical monitor handle (run `monitor list` again if displays changed)");
  // A generation that never existed, a future generation, an empty id, an id without the win
  // prefix and an id missing its index are all refused as stale, not as malformed.
  for (const char* id : {"win:0:1", "win:7:1", "", "dell", "win:1"}) {
    SCOPED_TRACE(id);
    MonitorInfo foreign = list[1];
    foreign.id = id;
    VcpResult r = backend->readVcp(foreign, 0x10);
    EXPECT_EQ(r.code, OperationStatus::staleMonitor);
    EXPECT_EQ(r.message, "Monitor list changed since this monitor was enumerated (stale handle)");
  }
}

TEST(WindowsDdcCalls, MonitorRemovedFromTheFixtureIsGone) {
  SimMonitorWorld world;
  world.write(fixture(R"({"id": "m", "vcp": {"0x10": 1}})"));
  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  world.write(fixture(""));
  // The port reads the fixture again at the next enumeration only.
  EXPECT_EQ(backend->readVcp(list[0], 0x10).code, OperationStatus::ok);
  EXPECT_TRUE(backend->enumerateMonitors().empty());
  // Once the enumeration finds nothing, the generation-1 record no longer reaches a handle.
  EXPECT_EQ(backend->readVcp(list[0], 0x10).code, OperationStatus::staleMonitor);
}

TEST(WindowsDdcCalls, AbandonedCallsAreCappedPerConnection) {
  SimMonitorWorld world;
  world.write(fixture(R"({"id": "m", "vcp": {"0x10": 1}, "faults": {"read": {"hang_ms": -1}}})"));
  // Long enough that a call failing at once stands apart from one that waits
  // the limit out, however slowly a loaded machine runs it.
  WindowsBackendOptions options = SimMonitorWorld::fastOptions();
  options.readLimit = 1000ms;
  auto backend = world.backend(options);
  // Sampled before any call, so the final check can bound how many threads the hung reads leave
  // behind.
  const int threadsBefore = threadCount();
  int timedOut = 0;
  int refused = 0;
  // Twenty passes against one hung monitor, each with a freshly enumerated record; the first two
  // wait out the limit and are abandoned, and every later read is refused at once despite the new
  // record.
  for (int pass = 0; pass < 20; ++pass) {
    auto list = backend->enumerateMonitors();
    ASSERT_EQ(list.size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    VcpResult r = backend->readVcp(list[0], 0x10);
    ASSERT_EQ(r.code, OperationStatus::timedOut);
    if (r.message == kHung) {
      ++refused;
      EXPECT_LT(millisSince(start), 1000) << "over the cap a call fails at once, without waiting the limit out";
    } else {
      ++timedOut;
    }
    EXPECT_LE(backend->abandonedCalls(), 2);
  }
  EXPECT_EQ(timedOut, 2);
  EXPECT_EQ(refused, 18);
  // Only the two abandoned threads may remain, so refused calls start no thread.
  EXPECT_LE(threadCount(), threadsBefore + 2);
  // Both hung reads are expected to still be running when the test ends.
  EXPECT_EQ(liveTimedCallThreads(), 2);
}

TEST(WindowsDdcCalls, AbandonedCallsAreCappedPerBackend) {
  SimMonitorWorld world;
  std::string monitors;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) monitors += ",";
    monitors += R"({"id": "m)" + std::to_string(i) + R"(", "vcp": {"0x10": 1}, "faults": {"read": {"hang_ms": -1}}})";
  }
  world.write(fixture(monitors));
  WindowsBackendOptions options = SimMonitorWorld::fastOptions();
  options.readLimit = 100ms;
  // Caps abandoned calls across all monitors of this backend: six hung monitors give four
  // time-outs, after which the fifth and sixth are refused even though neither has an abandoned
  // call of its own.
  options.maxAbandonedTotal = 4;
  auto backend = world.backend(options);
  auto list = backend->enumerateMonitors();
  ASSERT_EQ(list.size(), 6u);
  std::vector<std::string> messages;
  for (const MonitorInfo& m : list) messages.push_back(backend->readVcp(m, 0x10).message);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(messages[i], "Get VCP did not complete within 0.1 s");
  EXPECT_EQ(messages[4], kHung);
  EXPECT_EQ(messages[5], kHung);
  EXPECT_EQ(backend->abandonedCalls(), 4);
}

TEST(WindowsDdcCalls, ReleasedCallsGiveTheirPlaceBack) {
  SimMonitorWorld world;
  // times 2 hangs only the first two reads; the third is refused by the cap of two, and once the
  // simulation settles, the fourth answers normally.
  world.write(fixture(R"({"id": "m", "vcp": {"0x10": 8}, "faults": {"read": {"hang_ms": -1, "times": 2}}})"));
  // The limit that tests' busy machines meet: the read after the release
  // must complete within it, so a short one would judge the machine.
  auto backend = world.backend(SimMonitorWorld::fastOptions());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(backend->readVcp(backend->enumerateMonitors()[0], 0x10).code, OperationStatus::timedOut);
  }
  // Refused at once even on a freshly enumerated record, because two abandoned calls already fill
  // the cap.
  EXPECT_EQ(backend->readVcp(backend->enumerateMonitors()[0], 0x10).message, kHung);
  // The stuck calls return at last (the simulation lets them go).
  world.settle();
  // Settling lets both blocked calls finish, and each returned call gives its place back, so the
  // count falls to zero and the cap stops refusing.
  EXPECT_EQ(backend->abandonedCalls(), 0);
  const VcpResult after = backend->readVcp(backend->enumerateMonitors()[0], 0x10);
  EXPECT_EQ(after.current, 8) << after.message;
}

TEST(WindowsDdcCalls, ThreadCreationFailureIsAValue) {
  SimMonitorWorld world;
  world.write(fixture(R"J({"id": "m", "capabilities": "(vcp(10))", "vcp": {"0x10": 3}})J"));
  WindowsBackendOptions options = SimMonitorWorld::fastOptions();
  int failures = 3;
  // Replaces thread creation: the first three launches throw as if the system were out of thread
  // resources, and later launches run the call on a detached thread.
  options.launcher = [&failures](std::function<void()> fn) {
    if (failures > 0) {
      --failures;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    std::thread(std::move(fn)).detach();
  };
  auto backend = world.backend(options);
  auto list = backend->enumerateMonitors();
  VcpResult read = backend->readVcp(list[0], 0x10);
  EXPECT_EQ(read.code, OperationStatus::transferFailed);
  // The thrown system_error becomes a result value rather than escaping the backend, with the
  // exception's text after the fixed prefix.
  EXPECT_THAT(read.message, HasSubstr("Could not start a thread for the DDC/CI call: "));
  EXPECT_EQ(backend->writeVcp(list[0], 0x10, 4).code, OperationStatus::transferFailed);
  EXPECT_EQ(backend->readCapabilitiesString(list[0]).code, OperationStatus::transferFailed);
  // Nothing was marked: once threads can be made again, the monitor answers.
  EXPECT_EQ(backend->readVcp(list[0], 0x10).current, 3);
  // A call whose thread never started does not count as abandoned.
  EXPECT_EQ(backend->abandonedCalls(), 0);
}

TEST(WindowsDdcCalls, DestroyingTheBackendLeavesAHungCallAlone) {
  SimMonitorWorld world;
  world.write(fixture(R"({"id": "m", "vcp": {"0x10": 1}, "faults": {"read": {"hang_ms": -1}}})"));
  WindowsBackendOptions options = SimMonitorWorld::fastOptions();
  options.readLimit = 100ms;
  {
    // The backend is destroyed while its read is still blocked on the simulated monitor.
    auto backend = world.backend(options);
    EXPECT_EQ(backend->readVcp(backend->enumerateMonitors()[0], 0x10).code, OperationStatus::timedOut);
  }
  // The hung thread outlives the backend that launched it.
  EXPECT_EQ(liveTimedCallThreads(), 1);
  world.settle();  // fails the test if the handle was destroyed under the call
  // The handle was destroyed after its call came back, not before.
  int64_t readEnd = -1;
  int64_t destroyAt = -1;
  // Scans the journal for the read's end time and the handle's destroy start time; if an op
  // appears more than once, its last entry wins.
  for (const auto& e : world.journal()) {
    if (e.op == "read" && e.endMs) readEnd = *e.endMs;
    if (e.op == "destroy") destroyAt = e.startMs;
  }
  ASSERT_GE(readEnd, 0);
  EXPECT_GE(destroyAt, readEnd);
}

TEST(WindowsDdcCalls, InputThatSwitchesLateOrNever) {
  SimMonitorWorld world;
  // Late by more than a loaded machine may hold up the read that follows.
  world.write(fixture(R"({"id": "late", "vcp": {"0x60": 15}, "input_effect_ms": 2000},
                         {"id": "never", "vcp": {"0x60": 15}, "input_effect_ms": -1})"));
  // input_effect_ms makes a written input value show up in reads only after 2000 ms, and -1 makes
  // it never show up, while both writes still report ok.
  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(backend->writeVcp(list[0], 0x60, 17).code, OperationStatus::ok);
  EXPECT_EQ(backend->writeVcp(list[1], 0x60, 17).code, OperationStatus::ok);
  EXPECT_EQ(backend->readVcp(list[0], 0x60).current, 15) << "not yet";
  // Polls for up to 10 s until the delayed input takes effect.
  EXPECT_TRUE(test::waitFor([&] { return backend->readVcp(list[0], 0x60).current == 17; }, 10s));
  EXPECT_EQ(backend->readVcp(list[1], 0x60).current, 15);
}

TEST(WindowsDdcCalls, MonitorGoesSilentOnAnotherInput) {
  SimMonitorWorld world;
  // The monitor is on input 15, and off_input makes it stop answering DDC/CI once the input
  // changes, reporting I2C_DEVICE_DOES_NOT_EXIST.
  world.write(fixture(R"({"id": "m", "vcp": {"0x60": 15, "0x10": 50}, "input": 15, "off_input": {}})"));
  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  EXPECT_EQ(backend->readVcp(list[0], 0x10).current, 50);
  // High-byte vendor data does not make it another input.
  EXPECT_EQ(backend->writeVcp(list[0], 0x60, 0x010F).code, OperationStatus::ok);
  // The low byte 0x0F equals 15, the current input, so the monitor still answers.
  EXPECT_EQ(backend->readVcp(list[0], 0x10).code, OperationStatus::ok);
  EXPECT_EQ(backend->writeVcp(list[0], 0x60, 0x11).code, OperationStatus::ok);
  VcpResult silent = backend->readVcp(list[0], 0x10);
  EXPECT_EQ(silent.code, OperationStatus::noDdcChannel);
  EXPECT_EQ(silent.systemError, std::optional<uint32_t>(0xC0262581));
}

}  // namespace
}  // namespace zorvane::display::windows
