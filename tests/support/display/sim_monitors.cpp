#include "tests/support/display/sim_monitors.h"

#include <gtest/gtest.h>

#include "display/src/backends/run_with_timeout.h"
#include "tests/support/display/edid_fixture.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {

using namespace std::chrono_literals;

namespace {

// A release ends the simulated hangs of the calls that have begun. A call
// the backend already gave up on may begin only after it (its thread started
// late on a busy machine) and would then hang for ever: such calls are
// released in turn until no DDC call thread is left.
bool releaseUntilNoCallThreadIsLeft(std::chrono::milliseconds limit) {
  return waitFor(
      [] {
        if (display::liveTimedCallThreads() == 0) return true;
        (void)platform::sim::releaseHungMonitorCalls(0ms);
        return false;
      },
      limit, 10ms);
}

// A safety net for tests that use simulated monitors without a world: at the
// end of the test program no simulated call may still hang and no DDC call
// thread may still run while the process's globals are destroyed.
class ReleaseSimulatedMonitorCalls : public ::testing::Environment {
 public:
  void TearDown() override {
    platform::sim::releaseHungMonitorCalls(20s);
    (void)releaseUntilNoCallThreadIsLeft(20s);
  }
};

[[maybe_unused]] ::testing::Environment* const kReleaseAtExit =
    ::testing::AddGlobalTestEnvironment(new ReleaseSimulatedMonitorCalls);

}  // namespace

SimMonitorWorld::SimMonitorWorld() : fixture_(dir_ / "monitors.json") {}

SimMonitorWorld::~SimMonitorWorld() { settle(); }

void SimMonitorWorld::write(const std::string& fixtureJson) { writeText(fixture_, fixtureJson); }

std::unique_ptr<display::IMonitorPort> SimMonitorWorld::port() const {
  return platform::sim::makeSimMonitorPort(fixture_);
}

std::unique_ptr<display::windows::WindowsMonitorBackend> SimMonitorWorld::backend(
    display::windows::WindowsBackendOptions options) const {
  return std::make_unique<display::windows::WindowsMonitorBackend>(port(), std::move(options));
}

platform::sim::SimMonitorFixture SimMonitorWorld::loaded() const {
  auto fixture = platform::sim::loadSimMonitorFixture(fixture_);
  if (!fixture) {
    ADD_FAILURE() << fixture.error();
    return {};
  }
  return std::move(*fixture);
}

std::vector<platform::sim::SimJournalEntry> SimMonitorWorld::journal() const {
  auto entries = platform::sim::readSimMonitorJournal(loaded().journalFile);
  if (!entries) {
    ADD_FAILURE() << entries.error();
    return {};
  }
  return std::move(*entries);
}

display::windows::WindowsBackendOptions SimMonitorWorld::fastOptions() {
  display::windows::WindowsBackendOptions options;
  options.capabilitiesLimit = 1500ms;
  options.readLimit = 1500ms;
  options.writeLimit = 1500ms;
  return options;
}

void SimMonitorWorld::settle() {
  EXPECT_TRUE(platform::sim::releaseHungMonitorCalls(20s)) << "simulated calls still running";
  EXPECT_TRUE(releaseUntilNoCallThreadIsLeft(20s))
      << display::liveTimedCallThreads() << " DDC call threads still running";
  for (const std::string& v : platform::sim::takeSimMonitorViolations()) ADD_FAILURE() << v;
}

std::string toHex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string edidHex(const std::string& fixtureFileName) {
  std::vector<uint8_t> bytes = readHexFixture(edidFixtureDir() / fixtureFileName);
  if (bytes.empty()) ADD_FAILURE() << "no EDID fixture " << fixtureFileName;
  return toHex(bytes);
}

}  // namespace zorvane::test
