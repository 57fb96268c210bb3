// The simulated monitors themselves: the fixture reader, the environment
// variable, register state shared across ports and processes, the journal,
// fault counts, the release at teardown and the destroy-under-call check.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/monitors/sim_monitors.h"
#include "tests/support/process/child_process.h"
#include "tests/support/display/sim_monitors.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

namespace zorvane::platform::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::SimMonitorWorld;

// Each case gives the parser one malformed fixture and checks that the error starts with a path to
// the bad part, then the reason: "fixture", "format", "monitors[i]" or a key inside one.
// StartsWith lets the message go on past that prefix. The cases also show that faults.read takes
// either one object or an array, and that an unknown key in an array element is reported with its
// index.
TEST(SimMonitorFixture, ErrorsNameWhereTheyAre) {
  struct Case {
    std::string json;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"{", "not JSON"},
      {R"([1])", "fixture: expected an object"},
      {R"({"monitor": []})", "fixture: unknown key \"monitor\""},
      {R"({"format": "zorvane-sim-monitors/2"})", "format: expected \"zorvane-sim-monitors/1\""},
      {R"({"monitors": {}})", "monitors: expected an array"},
      {R"({"monitors": [{"vcp": {}}]})", "monitors[0]: missing \"id\""},
      {R"({"monitors": [{"id": "a"}, {"id": "a"}]})", "monitors[1].id: \"a\" is used twice"},
      {R"({"monitors": [{"id": "a", "hang": 1}]})", "monitors[0]: unknown key \"hang\""},
      {R"({"monitors": [{"id": "a", "edid": "00ff0"}]})", "monitors[0].edid: odd number of hex digits"},
      {R"({"monitors": [{"id": "a", "edid": "00zz"}]})", "monitors[0].edid: expected hex digits and white space only"},
      {R"({"monitors": [{"id": "a", "vcp": {"0x1FF": 1}}]})", "monitors[0].vcp.0x1FF: the key is not a VCP code"},
      {R"({"monitors": [{"id": "a", "vcp": {"16": {"current": -1}}}]})",
       "monitors[0].vcp.16.current: expected an integer from 0 to 4294967295"},
      {R"({"monitors": [{"id": "a", "output_technology": "scart"}]})",
       "monitors[0].output_technology: unknown output technology \"scart\""},
      {R"({"monitors": [{"id": "a", "built_in": true, "output_technology": 5}]})",
       "monitors[0]: give either \"built_in\" or \"output_technology\""},
      {R"({"monitors": [{"id": "a", "off_input": {}}]})", "monitors[0].off_input: needs \"input\""},
      {R"({"monitors": [{"id": "a", "faults": {"read": {"hang_ms": -2}}}]})",
       "monitors[0].faults.read.hang_ms: expected an integer from -1 to 86400000"},
      {R"({"monitors": [{"id": "a", "faults": {"read": [{"times": 1}, {"lenght": 3}]}}]})",
       "monitors[0].faults.read[1]: unknown key \"lenght\""},
      {R"({"monitors": [{"id": "a", "faults": {"read": {"length": 3}}}]})",
       "monitors[0].faults.read: unknown key \"length\""},
      {R"({"monitors": [{"id": "a", "edid_ids": {"manufacturer": "De1"}}]})",
       "monitors[0].edid_ids.manufacturer: expected three capital letters or a number"},
      {R"({"monitors": [{"id": "a", "edid_registry": "gone"}]})", "monitors[0].edid_registry: unknown stage \"gone\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto fixture = parseSimMonitorFixture(c.json, "/tmp/f.json");
    // ASSERT_FALSE returns from the whole test on the first case that parses, so error() is only
    // read on a failed result.
    ASSERT_FALSE(fixture.ok());
    EXPECT_THAT(fixture.error(), StartsWith(c.error));
  }
}

// A relative state_file is joined to the fixture's directory and an absolute journal is kept as
// given. Without either, both are named after the fixture path with ".state" and ".journal" added.
// State keys are computer/id, or "shared/" plus shared_id when a monitor has one. Source device
// names count up from DISPLAY1 by position.
TEST(SimMonitorFixture, DefaultsAndPaths) {
  auto fixture = parseSimMonitorFixture(
      R"({"computer": "pc1", "state_file": "../shared.state", "journal": "/abs/j",
          "monitors": [{"id": "a", "edid": "00ffffffffffff0010ac0520"}, {"id": "b", "shared_id": "dell"}]})",
      "/work/fixtures/pc1.json");
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  // The ".." stays in the expected path, so the comparison is on the plain joined path, not a
  // resolved one.
  EXPECT_EQ(fixture->stateFile, std::filesystem::path("/work/fixtures/../shared.state"));
  EXPECT_EQ(fixture->journalFile, std::filesystem::path("/abs/j"));
  const SimMonitor& a = fixture->monitors[0];
  EXPECT_EQ(a.stateKey, "pc1/a");
  EXPECT_EQ(a.sourceDeviceName, "\\\\.\\DISPLAY1");
  // With no device path in the fixture, the device id and the device path come out equal.
  EXPECT_EQ(a.deviceId, a.devicePath);
  EXPECT_TRUE(a.edidIdsValid);
  EXPECT_EQ(a.edidManufacturerId, 0xAC10);  // "DEL" as the display configuration keeps it
  // The expected numbers match EDID bytes 8–9 (10 ac) and 10–11 (05 20) of the hex above, each
  // pair read low byte first: 0xAC10 and 0x2005.
  EXPECT_EQ(a.edidProductCode, 0x2005);
  EXPECT_EQ(a.outputTechnology, 10);
  const SimMonitor& b = fixture->monitors[1];
  EXPECT_EQ(b.stateKey, "shared/dell");
  EXPECT_EQ(b.sourceDeviceName, "\\\\.\\DISPLAY2");
  // Monitor b gives no EDID, so it has no manufacturer or product ids to report.
  EXPECT_FALSE(b.edidIdsValid);

  auto plain = parseSimMonitorFixture("{}", "/x/m.json");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->stateFile, std::filesystem::path("/x/m.json.state"));
  EXPECT_EQ(plain->journalFile, std::filesystem::path("/x/m.json.journal"));
}

// The documented example fixture reads and enumerates.
TEST(SimMonitorFixture, TheDocumentedExampleWorks) {
  // The example is read from the source tree, so an edit to that file that breaks parsing or
  // changes the values checked below fails this test.
  const auto example = std::filesystem::path(ZV_SOURCE_DIR) / "tests/platform/sim/fixtures/two-monitors.json";
  SimMonitorWorld world;
  world.write(test::readText(example));
  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].manufacturer, "DEL");
  EXPECT_TRUE(list[0].ddcChannel);
  EXPECT_EQ(backend->readVcp(list[0], 0x60).current, 0x0F);
  EXPECT_THAT(backend->readCapabilitiesString(list[0]).capabilities, HasSubstr("vcp("));
}

// Sets an environment variable for one scope, and on destruction restores the earlier value or
// removes the variable if there was none.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a std::string before setenv, because setenv may replace the
    // storage that getenv's pointer refers to.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Each scope makes a fresh backend while the variable holds a fixture path, an empty string, or a
// path to a file that does not exist. Only the first of these yields monitors.
TEST(SimMonitorPort, TheEnvironmentVariableNamesTheFixture) {
  SimMonitorWorld world;
  world.write(R"({"monitors": [{"id": "a"}, {"id": "b"}]})");
  {
    EnvVar env("ZV_SIM_MONITORS", world.fixture().string());
    EXPECT_EQ(display::windows::makeWindowsMonitorBackend()->enumerateMonitors().size(), 2u);
  }
  {
    EnvVar env("ZV_SIM_MONITORS", "");
    EXPECT_TRUE(display::windows::makeWindowsMonitorBackend()->enumerateMonitors().empty());
  }
  {
    // A fixture that does not read gives no monitors (and says why in the log).
    EnvVar env("ZV_SIM_MONITORS", (world.dir() / "missing.json").string());
    EXPECT_TRUE(display::windows::makeWindowsMonitorBackend()->enumerateMonitors().empty());
  }
}

TEST(SimMonitorPort, SharedMonitorSeenByTwoComputers) {
  test::TempDir dir;
  // The same physical monitor cabled to two computers, each through its own
  // connection and input; one state file keeps its registers.
  const std::string monitor = R"("shared_id": "dell-u2720q", "vcp": {"0x60": 15, "0x10": 40}, "off_input": {})";
  test::writeText(dir / "pc1.json", R"({"computer": "pc1", "state_file": "monitors.state", "journal": "calls.jsonl",
      "monitors": [{"id": "main", "input": 15, )" + monitor + "}]}");
  test::writeText(dir / "pc2.json", R"({"computer": "pc2", "state_file": "monitors.state", "journal": "calls.jsonl",
      "monitors": [{"id": "desk", "input": 17, "source_device_name": "\\\\.\\DISPLAY3", )" + monitor + "}]}");
  display::windows::WindowsMonitorBackend pc1(makeSimMonitorPort(dir / "pc1.json"),
                                              SimMonitorWorld::fastOptions());
  display::windows::WindowsMonitorBackend pc2(makeSimMonitorPort(dir / "pc2.json"),
                                              SimMonitorWorld::fastOptions());
  auto one = pc1.enumerateMonitors();
  auto two = pc2.enumerateMonitors();
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 1u);
  // pc1's cable is on the shown input; pc2's is not, and its monitor is silent.
  EXPECT_EQ(pc1.readVcp(one[0], 0x10).current, 40);
  EXPECT_EQ(pc2.readVcp(two[0], 0x10).code, display::OperationStatus::noDdcChannel);
  // pc1 switches the monitor to pc2's input: now pc1 is the silent one.
  EXPECT_EQ(pc1.writeVcp(one[0], 0x60, 17).code, display::OperationStatus::ok);
  // pc1's write of 17 went into the shared state file, so pc2 now reads it back.
  EXPECT_EQ(pc2.readVcp(two[0], 0x60).current, 17);
  EXPECT_EQ(pc1.readVcp(one[0], 0x60).code, display::OperationStatus::noDdcChannel);
  EXPECT_EQ(pc2.writeVcp(two[0], 0x10, 80).code, display::OperationStatus::ok);
  // Putting 0x60 back to 15 lets pc1 read again, and it sees the 80 that pc2 wrote.
  EXPECT_EQ(pc2.writeVcp(two[0], 0x60, 15).code, display::OperationStatus::ok);
  EXPECT_EQ(pc1.readVcp(one[0], 0x10).current, 80);

  // Both fixtures name calls.jsonl, so a single journal holds the calls of both computers. Only
  // the successful writes are expected there, in the order they were made.
  auto journal = readSimMonitorJournal(dir / "calls.jsonl");
  ASSERT_TRUE(journal.ok()) << journal.error();
  std::vector<std::string> writes;
  for (const SimJournalEntry& e : *journal) {
    if (e.op == "write") writes.push_back(e.computer + " " + e.monitor + " " + std::to_string(*e.value));
  }
  EXPECT_THAT(writes, ::testing::ElementsAre("pc1 main 17", "pc2 desk 80", "pc2 desk 15"));
}

TEST(SimMonitorPort, StateAndJournalAcrossProcesses) {
  SimMonitorWorld world;
  world.write(R"({"monitors": [{"id": "m", "vcp": {"0x10": {"current": 5, "maximum": 100}}}]})");
  ::setenv("ZV_SIM_MONITORS", world.fixture().c_str(), 1);
  test::ChildProcess child;
  const bool started = child.start(ZV_TOOL_zv_monitor_tool, {});
  ::unsetenv("ZV_SIM_MONITORS");
  ASSERT_TRUE(started);
  ASSERT_TRUE(child.waitForReply("ready", 20s)) << child.fullTranscript();
  ASSERT_TRUE(child.writeLine("enum"));
  ASSERT_TRUE(child.waitForReply("monitor 0 win:1:0", 20s)) << child.fullTranscript();
  ASSERT_TRUE(child.writeLine("write 0 0x10 77"));
  ASSERT_TRUE(child.waitForReply("ok", 20s)) << child.fullTranscript();

  auto backend = world.backend();
  auto list = backend->enumerateMonitors();
  // The child's write of 77 reaches this process through the shared state file.
  EXPECT_EQ(backend->readVcp(list[0], 0x10).current, 77);
  ASSERT_TRUE(backend->writeVcp(list[0], 0x10, 33).code == display::OperationStatus::ok);
  ASSERT_TRUE(child.writeLine("read 0 16"));
  // 16 is 0x10 in decimal, 33 is the value this process just wrote, and 100 is the fixture's
  // maximum.
  EXPECT_EQ(child.waitForReply("read", 20s).value_or(""), "read 16 33 100 0");
  ASSERT_TRUE(child.writeLine("quit"));
  EXPECT_EQ(child.wait(20s), std::optional<int>(0));

  // The expected order is child write, own read, own write, child read. Each entry carries the
  // calling process's pid and a start time no later than its end time.
  std::vector<std::pair<int64_t, std::string>> calls;
  for (const SimJournalEntry& e : world.journal()) {
    if (e.op == "read" || e.op == "write") {
      calls.emplace_back(e.pid, e.op);
      ASSERT_TRUE(e.endMs.has_value());
      EXPECT_LE(e.startMs, *e.endMs);
      EXPECT_EQ(e.result, "ok");
    }
  }
  const int64_t me = ::getpid();
  const int64_t other = child.pid();
  EXPECT_THAT(calls, ::testing::ElementsAre(std::pair{other, std::string("write")}, std::pair{me, std::string("read")},
                                            std::pair{me, std::string("write")}, std::pair{other, std::string("read")}));
}

// Two read faults: error 0xC0262583 on code 16 twice, and 31 on code 96 once. Both backends read
// one state, so the counts are shared. Trace: first reads 0x10 (1 of 2) and 0x60 (1 of 1), second
// reads 0x10 (2 of 2). After that, second's reads of 0x10 and 0x60 succeed.
TEST(SimMonitorPort, FaultTimesAreCountedAcrossPorts) {
  SimMonitorWorld world;
  world.write(R"({"monitors": [{"id": "m", "vcp": {"0x10": 1, "0x60": 15},
      "faults": {"read": [{"error": "0xC0262583", "times": 2, "codes": [16]}, {"error": 31, "codes": [96], "times": 1}]}}]})");
  auto first = world.backend();
  auto second = world.backend();
  auto a = first->enumerateMonitors();
  auto b = second->enumerateMonitors();
  EXPECT_EQ(first->readVcp(a[0], 0x10).systemError, std::optional<uint32_t>(0xC0262583));
  EXPECT_EQ(first->readVcp(a[0], 0x60).systemError, std::optional<uint32_t>(31));
  EXPECT_EQ(second->readVcp(b[0], 0x10).systemError, std::optional<uint32_t>(0xC0262583));
  EXPECT_EQ(second->readVcp(b[0], 0x10).code, display::OperationStatus::ok);
  EXPECT_EQ(second->readVcp(b[0], 0x60).code, display::OperationStatus::ok);
}

TEST(SimMonitorPort, ReleaseEndsHangsAndJournalsThem) {
  SimMonitorWorld world;
  // hang_ms -1 makes every read block until the hung calls are released.
  world.write(R"({"monitors": [{"id": "m", "vcp": {"0x10": 1}, "faults": {"read": {"hang_ms": -1}}}]})");
  auto port = world.port();
  ASSERT_EQ(port->displayPaths().paths.size(), 1u);
  auto gdi = port->gdiMonitors();
  ASSERT_EQ(gdi.size(), 1u);
  auto physical = port->physicalMonitors(gdi[0].handle);
  ASSERT_TRUE(physical.listOk);
  // getVcp runs on its own thread because it blocks. waitFor then polls the process-wide count of
  // calls in flight until this one shows up.
  auto hung = std::async(std::launch::async, [&] { return port->getVcp(physical.handles[0], 0x10); });
  ASSERT_TRUE(test::waitFor([] { return simMonitorCallsInFlight() == 1; }, 10s));
  // Still blocked after 100 ms, so the later result comes from the release and not from a timeout.
  EXPECT_EQ(hung.wait_for(100ms), std::future_status::timeout);
  EXPECT_TRUE(releaseHungMonitorCalls(10s));
  display::PortVcpReply reply = hung.get();
  EXPECT_FALSE(reply.ok);
  // A released call fails with this system error rather than returning a value.
  EXPECT_EQ(reply.systemError, 1460u);
  bool journaled = false;
  for (const SimJournalEntry& e : world.journal()) {
    // journaled is reassigned on every read entry, so only the last read's entry decides the
    // check.
    if (e.op == "read") journaled = e.result == "released" && e.endMs.has_value();
  }
  EXPECT_TRUE(journaled);
  // The handle is destroyed only after the call returned, so no violation is recorded here.
  port->destroyPhysicalMonitors(physical.handles);
}

// A late reply is late whatever it says: also the monitor's answer that it
// has no such VCP code, and the failed capabilities length. Measured by the
// journal's start and end of each call.
TEST(SimMonitorPort, ALateReplyIsLateAlsoWhenItIsARefusal) {
  SimMonitorWorld world;
  world.write(R"json({"monitors": [
      {"id": "delayed", "vcp": {"0x10": 1},
       "faults": {"read": {"delay_ms": 300}, "write": {"delay_ms": 300}, "capabilities": {"delay_ms": 300}}},
      {"id": "filtered", "vcp": {"0x10": 1}, "capabilities": "(vcp(10))",
       "faults": {"read": {"delay_ms": 300, "codes": ["0x12"]},
                  "capabilities": {"delay_ms": 300, "length_error": "0xC0262587"}}}]})json");
  auto port = world.port();
  ASSERT_EQ(port->displayPaths().paths.size(), 2u);
  std::vector<display::PhysicalMonitorHandle> handles;
  for (const auto& gdi : port->gdiMonitors()) {
    const auto physical = port->physicalMonitors(gdi.handle);
    ASSERT_TRUE(physical.listOk);
    handles.insert(handles.end(), physical.handles.begin(), physical.handles.end());
  }
  ASSERT_EQ(handles.size(), 2u);
  // This assumes the handles come back in fixture order: delayed first, then filtered.
  const display::PhysicalMonitorHandle delayed = handles[0];
  const display::PhysicalMonitorHandle filtered = handles[1];

  // delay_ms applies to every read on this monitor, including refusals such as the unknown code
  // 0x12 below.
  EXPECT_EQ(port->getVcp(delayed, 0x10).ok, true);                     // a code it has
  EXPECT_EQ(port->getVcp(delayed, 0x12).systemError, 0xC0262584u);     // one it has not
  EXPECT_EQ(port->setVcp(delayed, 0x12, 5).systemError, 0xC0262584u);
  EXPECT_EQ(port->capabilitiesLength(delayed).systemError, 0xC0262587u);  // no capabilities string
  // The filtered monitor's read delay applies only to code 0x12 (18), so a read of 0x10 answers
  // without it.
  EXPECT_EQ(port->getVcp(filtered, 0x12).systemError, 0xC0262584u);    // the fault's own code
  EXPECT_EQ(port->getVcp(filtered, 0x10).ok, true);                    // not the fault's code: at once
  // length_error makes the length query fail after the delay, even though this monitor has a
  // capabilities string.
  EXPECT_EQ(port->capabilitiesLength(filtered).systemError, 0xC0262587u);  // the length query fails late
  port->destroyPhysicalMonitors(handles);

  std::vector<std::string> late;
  for (const SimJournalEntry& e : world.journal()) {
    if (e.op != "read" && e.op != "write" && e.op != "capabilities_length") continue;
    ASSERT_TRUE(e.endMs) << e.op;
    // This builds strings such as "delayed read 18 error 0xC0262584", with the code added only for
    // entries that have one.
    const std::string call = e.monitor + " " + e.op + (e.code ? " " + std::to_string(*e.code) : "") + " " + e.result;
    // A call counts as late when its journaled end minus start reaches the 300 ms delay. The
    // filtered read of 16 is missing from the expected list because it was not delayed.
    if (*e.endMs - e.startMs >= 300) late.push_back(call);
  }
  EXPECT_THAT(late, ::testing::ElementsAre("delayed read 16 ok", "delayed read 18 error 0xC0262584",
                                           "delayed write 18 error 0xC0262584",
                                           "delayed capabilities_length error 0xC0262587",
                                           "filtered read 18 error 0xC0262584",
                                           "filtered capabilities_length error 0xC0262587"));
}

TEST(SimMonitorPort, DestroyingAHandleUnderACallIsCaught) {
  SimMonitorWorld world;
  world.write(R"({"monitors": [{"id": "m", "vcp": {"0x10": 1}, "faults": {"read": {"hang_ms": -1}}}]})");
  auto port = world.port();
  (void)port->displayPaths();
  auto physical = port->physicalMonitors(port->gdiMonitors()[0].handle);
  auto hung = std::async(std::launch::async, [&] { return port->getVcp(physical.handles[0], 0x10); });
  ASSERT_TRUE(test::waitFor([] { return simMonitorCallsInFlight() == 1; }, 10s));
  // The first destroy happens while the read is in flight, and the second targets a handle that is
  // already gone. Each records one violation, in that order.
  port->destroyPhysicalMonitors(physical.handles);
  port->destroyPhysicalMonitors(physical.handles);  // and a second time
  EXPECT_TRUE(releaseHungMonitorCalls(10s));
  (void)hung.get();
  std::vector<std::string> violations = takeSimMonitorViolations();
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_THAT(violations[0], HasSubstr("destroyed while a DDC/CI call on it was in flight"));
  EXPECT_THAT(violations[1], HasSubstr("destroyed twice or never made"));
  bool journaled = false;
  // Any single "violation" entry is enough, because the OR keeps journaled true once it is set.
  for (const SimJournalEntry& e : world.journal()) journaled = journaled || e.op == "violation";
  EXPECT_TRUE(journaled);
  // A call on a destroyed handle fails as Windows fails it.
  EXPECT_EQ(port->getVcp(physical.handles[0], 0x10).systemError, 0xC026258Cu);
}

}  // namespace
}  // namespace zorvane::platform::sim
