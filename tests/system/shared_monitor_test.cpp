// One monitor cabled to two computers, as docs/simulated-devices.md shows it
// ("Several computers and one monitor"): the sample DELL of scripts/run
// --sim on PC A's DisplayPort input and PC B's HDMI input, both cables with
// DDC/CI, and a monitor that answers only the cable whose input it shows
// (`off_input`), as many do; a write takes effect 1.5 s after it is
// accepted, as the sample's does. It starts on PC B's input, so PC A,
// whose cable gets no answer, switches it through PC B.

#include <gtest/gtest.h>

#include <thread>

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
    const json::Value& dell = samples->find("monitors")->asArray().front();
    pc(0).setDevice(Computer::Device::Monitors, fixture(dell, "pc-a", "displayport", kDisplayPort1));
    pc(1).setDevice(Computer::Device::Monitors, fixture(dell, "pc-b", "hdmi", kHdmi1));
    for (std::size_t i = 0; i < 2; ++i) pc(i).setSetting("allow_monitor_writes", true);
  }

  // The sample DELL as one computer's cable sees it; both computers share
  // its registers (one state file) and name it by its EDID.
  std::string fixture(const json::Value& dell, const std::string& computer, const std::string& connector,
                      int input) const {
    json::Value monitor = json::Value::object();
    monitor.set("id", "desk");
    monitor.set("shared_id", "dell");
    monitor.set("friendly_name", *dell.find("friendly_name"));
    monitor.set("output_technology", connector);
    monitor.set("edid", *dell.find("edid"));
    monitor.set("capabilities", *dell.find("capabilities"));
    json::Value vcp = *dell.find("vcp");
    json::Value inputSelect = json::Value::object();
    inputSelect.set("current", kHdmi1);
    inputSelect.set("maximum", kHdmi1);
    vcp.set("0x60", inputSelect);
    monitor.set("vcp", vcp);
    monitor.set("input", input);
    monitor.set("input_effect_ms", *dell.find("input_effect_ms"));
    monitor.set("off_input", json::Value::object());
    json::Value root = json::Value::object();
    root.set("format", "zorvane-sim-monitors/1");
    root.set("computer", computer);
    root.set("state_file", (shared_.path() / "office.state").string());
    root.set("journal", (shared_.path() / "office.journal").string());
    json::Value monitors = json::Value::array();
    monitors.append(monitor);
    root.set("monitors", monitors);
    return root.dump(true);
  }

  // The input the monitor shows now (the shared state; the fixture's until
  // the first write).
  int monitorInput() const {
    return monitorInputInState(shared_.path() / "office.state", "shared/dell").value_or(kHdmi1);
  }

  // Chooses the input's chip on PC A's monitor card, then "Switch input".
  ::testing::AssertionResult switchFromA(const std::string& input) {
    Computer& a = pc(0);
    if (!a.clickControl(input, kChip)) return ::testing::AssertionFailure() << "no chip " << input << "\n" << a.failure();
    if (!a.clickText("Switch input", kButton)) return ::testing::AssertionFailure() << a.failure();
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
};

TEST_F(SystemSharedMonitor, ASwitchRelayedThroughBAndItsSwitchBackEndVerifiedOnBothWindows) {
  pairAndOpenDisplays();
  if (HasFatalFailure()) return;
  Computer& a = pc(0);
  Computer& b = pc(1);
  a.keepShot("relayed");
  b.keepShot("owner");

  // To PC A's own input, through PC B.
  ASSERT_TRUE(switchFromA("DisplayPort 1"));
  EXPECT_TRUE(endsVerified(a, "DisplayPort 1"));
  EXPECT_EQ(monitorInput(), kDisplayPort1);
  EXPECT_TRUE(showsCurrentInput(a, "DisplayPort 1"));
  EXPECT_TRUE(showsCurrentInput(b, "DisplayPort 1"));

  // And back to PC B's.
  ASSERT_TRUE(switchFromA("HDMI 1"));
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
  ASSERT_TRUE(switchFromA("DisplayPort 1"));
  ASSERT_TRUE(a.waitForText("Switched to DisplayPort 1", kStatusLine, kOutcomeWait)) << a.failure();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(switchFromA("HDMI 1"));
  EXPECT_TRUE(endsVerified(a, "HDMI 1"));
  EXPECT_EQ(monitorInput(), kHdmi1);
}

}  // namespace
}  // namespace zorvane::test
