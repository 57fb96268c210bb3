// One monitor cabled to two computers, as docs/simulated-devices.md shows it
// ("Several computers and one monitor"): the sample DELL of scripts/run
// --sim on PC A's DisplayPort input and PC B's HDMI input, both cables with
// DDC/CI, and a monitor that answers only the cable whose input it shows
// (`off_input`), as many do; a write takes effect 1.5 s after it is
// accepted, as the sample's does. It starts on PC B's input, so PC A,
// whose cable gets no answer, switches it through PC B.
//
// A click is made only once PC A's card has settled and is confirmed by
// what it does: the card's controls move when its list of inputs changes
// (the five common inputs take two rows of chips, this monitor's three one),
// and a click at the moment they move lands on nothing.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/sim/monitors/sim_monitors.h"
#include "tests/support/system/device_files.h"
#include "tests/support/system/flows.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// PC A's cable is on the monitor's DisplayPort 1 input, PC B's on HDMI 1.
constexpr int kDisplayPort1 = kInputDisplayPort1;
constexpr int kHdmi1 = kInputHdmi1;

// The monitor's inputs as its capabilities list them, and the common inputs
// it lacks, which a card offers only while no computer knows its list.
const std::vector<std::string> kMonitorInputs = {"VGA 1", "DisplayPort 1", "HDMI 1"};
const std::vector<std::string> kLackedInputs = {"DisplayPort 2", "HDMI 2", "USB-C"};

// The card's title (the model its EDID names) and its question before a
// switch, drawn in the window's default font.
const std::string kTitle = "D1918H";
constexpr TextStyle kQuestion{ui::FontFace::Regular, 14};

class SystemSharedMonitor : public TwoComputers {
 protected:
  void SetUp() override {
    TwoComputers::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    json::ParseError error;
    const std::optional<json::Value> samples =
        json::parse(readText(std::filesystem::path(ZV_SOURCE_DIR) / "tests/platform/sim/fixtures/samples/monitors.json"),
                    &error);
    ASSERT_TRUE(samples && !samples->find("monitors")->asArray().empty());
    dell_ = samples->find("monitors")->asArray().front();
    pc(0).setDevice(Computer::Device::Monitors, fixture("pc-a", "displayport", kDisplayPort1));
    pc(1).setDevice(Computer::Device::Monitors, fixture("pc-b", "hdmi", kHdmi1));
    for (std::size_t i = 0; i < 2; ++i) pc(i).setSetting("allow_monitor_writes", true);
  }

  // The sample DELL as one computer's cable sees it; both computers share
  // its registers (one state file) and name it by its EDID. A capabilities
  // delay makes every read of its capabilities on this cable answer that
  // much later, as a slow monitor's does.
  std::string fixture(const std::string& computer, const std::string& connector, int input,
                      int capabilitiesDelayMs = 0) const {
    json::Value monitor = json::Value::object();
    monitor.set("id", "desk");
    monitor.set("shared_id", "dell");
    monitor.set("friendly_name", *dell_.find("friendly_name"));
    monitor.set("output_technology", connector);
    monitor.set("edid", *dell_.find("edid"));
    monitor.set("capabilities", *dell_.find("capabilities"));
    json::Value vcp = *dell_.find("vcp");
    json::Value inputSelect = json::Value::object();
    inputSelect.set("current", kHdmi1);
    inputSelect.set("maximum", kHdmi1);
    vcp.set("0x60", inputSelect);
    monitor.set("vcp", vcp);
    monitor.set("input", input);
    monitor.set("input_effect_ms", *dell_.find("input_effect_ms"));
    monitor.set("off_input", json::Value::object());
    if (capabilitiesDelayMs > 0) {
      json::Value delay = json::Value::object();
      delay.set("delay_ms", capabilitiesDelayMs);
      json::Value faults = json::Value::object();
      faults.set("capabilities", delay);
      monitor.set("faults", faults);
    }
    json::Value root = json::Value::object();
    root.set("format", "zorvane-sim-monitors/1");
    root.set("computer", computer);
    root.set("state_file", (shared_.path() / "office.state").string());
    root.set("journal", journal().string());
    json::Value monitors = json::Value::array();
    monitors.append(monitor);
    root.set("monitors", monitors);
    return root.dump(true);
  }

  std::filesystem::path journal() const { return shared_.path() / "office.journal"; }

  // The input the monitor shows now (the shared state; the fixture's until
  // the first write).
  int monitorInput() const {
    return monitorInputInState(shared_.path() / "office.state", "shared/dell").value_or(kHdmi1);
  }

  // PC A's card reaches the monitor by `path` (its "Control path" row) and
  // offers the monitor's own inputs, none of the common ones it lacks.
  bool offersMonitorInputs(const Image& image, const std::string& path) const {
    if (reader_.find(image, path, kInfoValue).empty()) return false;
    for (const std::string& input : kLackedInputs) {
      if (!reader_.find(image, input, kChip).empty()) return false;
    }
    for (const std::string& input : kMonitorInputs) {
      if (reader_.find(image, input, kChip).empty()) return false;
    }
    return true;
  }

  // Chooses the input's chip on PC A's monitor card, then "Switch input",
  // once the card reaches the monitor by `path` and offers its inputs. Each
  // click is confirmed by what it does: the chip's by the question it
  // asks, the button's by that question going away (the card clears it on
  // the click, whatever the agent answers).
  ::testing::AssertionResult switchFromA(const std::string& input, const std::string& path) {
    Computer& a = pc(0);
    if (!a.waitForPicture([&](const Image& image) { return offersMonitorInputs(image, path); }, kOutcomeWait)) {
      a.keepShot("not_settled");
      return ::testing::AssertionFailure() << "PC A's card does not offer the monitor's inputs " << path;
    }
    if (!a.clickControl(input, kChip)) {
      return ::testing::AssertionFailure() << "no chip " << input << "\n" << a.failure();
    }
    // The question's start: " Relayed via PC B." follows it on a relayed
    // switch.
    const std::string question = "Switch " + kTitle + " to " + input + "?";
    const auto asks = [&](const Image& image) { return !reader_.findStart(image, question, kQuestion).empty(); };
    if (!a.waitForPicture(asks, kOutcomeWait)) {
      a.keepShot("chip_did_nothing");
      return ::testing::AssertionFailure() << "the click on the chip " << input << " did nothing: PC A does not ask \""
                                           << question << "\"";
    }
    if (!a.clickText("Switch input", kButton)) return ::testing::AssertionFailure() << a.failure();
    if (!a.waitForPicture([&](const Image& image) { return !asks(image); }, kOutcomeWait)) {
      a.keepShot("click_did_nothing");
      return ::testing::AssertionFailure() << "the click on \"Switch input\" did nothing: PC A still asks \""
                                           << question << "\"";
    }
    return ::testing::AssertionSuccess();
  }

  // PC A's card ends with the switch done and verified.
  ::testing::AssertionResult endsVerified(Computer& pc, const std::string& input) {
    const auto done = pc.waitForText("Switched to " + input, kStatusLine, kOutcomeWait);
    const bool verified = done && pc.waitForText("Verified:", kDetail, kOutcomeWait);
    pc.keepShot("switched_to_" + input);
    // The toast that acknowledged the request does not go on saying it is
    // under way beside the card that says it is done.
    if (verified && pc.shows("Switching to " + input, kStatusLine)) {
      return ::testing::AssertionFailure() << pc.name() << " still shows \"Switching to " << input
                                           << "\" once the switch is verified";
    }
    if (verified && !pc.shows("Unverified:", kDetail)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << pc.name() << " does not show the switch to " << input
                                         << " done and verified";
  }

  // Both computers paired and PC A's Displays page open, the monitor
  // reached through PC B.
  void pairAndOpenDisplays() {
    Computer& a = pc(0);
    Computer& b = pc(1);
    ASSERT_TRUE(startAndPair(a, b));
    ASSERT_TRUE(showsOnline(a, b, kOutcomeWait));
    ASSERT_TRUE(a.openPage("Displays")) << a.failure();
    ASSERT_TRUE(b.openPage("Displays")) << b.failure();
    ASSERT_TRUE(a.waitForText("Via PC B", kInfoValue, 30s)) << a.failure();
  }

  // The monitor's card on pc reads `input` as its current input.
  ::testing::AssertionResult showsCurrentInput(Computer& pc, const std::string& input) {
    const bool shown = pc.waitForPicture(
        [&](const Image& image) {
          const std::vector<FoundText> label = reader_.find(image, "Current input", TextStyle{ui::FontFace::Regular, 12});
          if (label.empty()) return false;
          const WindowRect row{label.front().box.x, label.front().box.y - 4, 460, label.front().box.height + 8};
          return !reader_.find(image, input, kInfoValue, row).empty();
        },
        kOutcomeWait);
    if (shown) return ::testing::AssertionSuccess();
    pc.keepShot("current_input_not_" + input);
    return ::testing::AssertionFailure() << pc.name() << " does not show the monitor on " << input;
  }

  json::Value dell_;  // the sample DELL of scripts/run --sim
};

TEST_F(SystemSharedMonitor, ASwitchRelayedThroughBAndItsSwitchBackEndVerifiedOnBothWindows) {
  pairAndOpenDisplays();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  Computer& b = pc(1);
  a.keepShot("relayed");
  b.keepShot("owner");

  // To PC A's own input, through PC B.
  ASSERT_TRUE(switchFromA("DisplayPort 1", "Via PC B"));
  EXPECT_TRUE(endsVerified(a, "DisplayPort 1"));
  EXPECT_EQ(monitorInput(), kDisplayPort1);
  EXPECT_TRUE(showsCurrentInput(a, "DisplayPort 1"));
  EXPECT_TRUE(showsCurrentInput(b, "DisplayPort 1"));

  // And back to PC B's, now over PC A's own cable.
  ASSERT_TRUE(switchFromA("HDMI 1", "Direct DDC/CI"));
  EXPECT_TRUE(endsVerified(a, "HDMI 1"));
  EXPECT_EQ(monitorInput(), kHdmi1);
  EXPECT_TRUE(showsCurrentInput(a, "HDMI 1"));
  EXPECT_TRUE(showsCurrentInput(b, "HDMI 1"));
  b.keepShot("after");
}

TEST_F(SystemSharedMonitor, TwoSwitchesOneSecondApartBothSucceed) {
  pairAndOpenDisplays();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  ASSERT_TRUE(switchFromA("DisplayPort 1", "Via PC B"));
  ASSERT_TRUE(a.waitForText("Switched to DisplayPort 1", kStatusLine, kOutcomeWait)) << a.failure();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(switchFromA("HDMI 1", "Direct DDC/CI"));
  EXPECT_TRUE(endsVerified(a, "HDMI 1"));
  EXPECT_EQ(monitorInput(), kHdmi1);
}

// PC A's reads of the monitor's capabilities answer 5 s late, as a slow
// monitor's do, so after the switch to its input PC A reaches the monitor
// well before it knows its inputs. All that while its card offers the
// list PC B read, never the common inputs the monitor lacks, and the user's
// choice of a real input, made as soon as PC A reaches the monitor, switches
// it.
TEST_F(SystemSharedMonitor, AChoiceMadeWhileTheOwnCapabilitiesReadIsUnderWaySwitches) {
  pc(0).setDevice(Computer::Device::Monitors, fixture("pc-a", "displayport", kDisplayPort1, 5000));
  pairAndOpenDisplays();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  ASSERT_TRUE(switchFromA("DisplayPort 1", "Via PC B"));

  // Every picture from here until PC A reaches the monitor over its own
  // cable: none offers an input the monitor lacks.
  std::string lacked;
  const bool direct = a.waitForPicture(
      [&](const Image& image) {
        for (const std::string& input : kLackedInputs) {
          if (lacked.empty() && !reader_.find(image, input, kChip).empty()) {
            lacked = input;
            a.keep(image, "offers_" + input);
          }
        }
        return !reader_.find(image, "Direct DDC/CI", kInfoValue).empty();
      },
      kOutcomeWait);
  ASSERT_TRUE(direct) << "PC A does not reach the monitor over its own cable";
  using platform::sim::SimJournalEntry;
  const std::vector<SimJournalEntry> before = platform::sim::readSimMonitorJournal(journal()).value_or({});

  ASSERT_TRUE(switchFromA("HDMI 1", "Direct DDC/CI"));
  EXPECT_TRUE(lacked.empty()) << "PC A's card offered " << lacked << ", which the monitor does not have";
  EXPECT_TRUE(endsVerified(a, "HDMI 1"));
  EXPECT_EQ(monitorInput(), kHdmi1);

  // The delayed read did take place on PC A's cable. Whether it was still
  // under way at the click depends on how fast this machine ran the test;
  // it is told, not judged.
  const auto readsOfA = [](const std::vector<SimJournalEntry>& entries) {
    int ended = 0;
    for (const SimJournalEntry& e : entries) {
      if (e.computer == "pc-a" && e.op == "capabilities" && e.endMs && e.result == "ok") ++ended;
    }
    return ended;
  };
  const core::Result<std::vector<SimJournalEntry>> after = platform::sim::readSimMonitorJournal(journal());
  ASSERT_TRUE(after.ok());
  EXPECT_GE(readsOfA(*after), 1) << "PC A never read the monitor's capabilities";
  std::printf("PC A's capabilities read %s when PC A first reached the monitor\n",
              readsOfA(before) == 0 ? "was still under way" : "had already ended");
}

}  // namespace
}  // namespace zorvane::test
