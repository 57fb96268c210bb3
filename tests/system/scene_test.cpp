// A scene made and run in the window of one computer: a monitor's input
// (the sample DELL alone, with DDC/CI on every input) and the sound output (the sample
// audio endpoints). Run while the audio child fails, it leaves the monitor
// and the sound output where they were and says so; run again once the
// child works, it changes both.

#include <gtest/gtest.h>

#include "tests/support/system/device_files.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

constexpr char kSpeakers[] = "{0.0.0.00000000}.{5b3f2e1a-0d4c-4b8e-9a77-1c2d3e4f5a6b}";
constexpr char kDellSpeakers[] = "{0.0.0.00000000}.{9e8d7c6b-5a49-4837-a625-14f3e2d1c0b9}";

class SystemScene : public OneComputer {
 protected:
  void SetUp() override {
    OneComputer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    json::ParseError error;
    std::optional<json::Value> samples =
        json::parse(readText(std::filesystem::path(ZV_SOURCE_DIR) / "tests/platform/sim/fixtures/samples/monitors.json"),
                    &error);
    ASSERT_TRUE(samples);
    // The DELL, answering on every input: a monitor that stops answering a
    // cable it no longer shows could not be switched back from here.
    json::Value dell = json::Value::object();
    for (const auto& [key, value] : samples->find("monitors")->asArray().front().asObject()) {
      if (key != "off_input") dell.set(key, value);
    }
    json::Value monitors = json::Value::array();
    monitors.append(dell);
    samples->set("monitors", monitors);
    pc(0).setDevice(Computer::Device::Monitors, samples->dump(true));
    pc(0).setSetting("allow_monitor_writes", true);
  }

  std::filesystem::path devices() const { return pc(0).devicesDir(); }

  // The input the monitor shows, the fixture's until the first write.
  int monitorInput() const {
    return monitorInputInState(devices() / "monitors.json.state", "sample/dell").value_or(kInputDisplayPort1);
  }

  std::string defaultOutput() const { return defaultAudioOutput(devices() / "audio.json"); }

  // Makes every default-device change fail (its child crashes before it
  // sets anything, as a crash inside the audio interface would), or work.
  void crashAudioChild(bool crash) {
    json::ParseError error;
    std::optional<json::Value> audio = json::parse(readText(devices() / "audio.json"), &error);
    ASSERT_TRUE(audio);
    json::Value child = json::Value::object();
    child.set("crash", crash);
    audio->set("child", child);
    writeText(devices() / "audio.json.new", audio->dump(true));
    std::filesystem::rename(devices() / "audio.json.new", devices() / "audio.json");
  }

  // The scene editor: a name, the monitor's input, the sound output, saved.
  ::testing::AssertionResult makeScene(const std::string& name, const std::string& input, const std::string& output) {
    Computer& a = pc(0);
    if (!a.clickText("e.g. Work on Mac, Gaming PC", kField)) return failure("no scene name field");
    a.typeText(name);
    if (!a.choose("D1918H input", input)) return failure("cannot choose the input");
    if (!a.choose("Sound output", output)) return failure("cannot choose the sound output");
    if (!a.clickText("Save scene", kButton)) return failure("no Save scene");
    if (!a.waitForText(name, TextStyle{ui::FontFace::Semibold, 13}, kOutcomeWait)) return failure("not saved");
    return ::testing::AssertionSuccess();
  }

  // "Run" under the scene's name in the Saved scenes card.
  ::testing::AssertionResult runScene(const std::string& name) {
    Computer& a = pc(0);
    const std::optional<Image> image = a.shot();
    if (!image) return failure("no picture");
    const std::vector<FoundText> title = reader_.find(*image, name, TextStyle{ui::FontFace::Semibold, 13});
    if (title.empty()) return failure("no scene " + name);
    std::optional<FoundText> run;
    for (const FoundText& button : reader_.find(*image, "Run", kButton)) {
      if (button.box.y > title.front().box.y && (!run || button.box.y < run->box.y)) run = button;
    }
    if (!run) return failure("no Run for " + name);
    a.click(run->centreX(), run->centreY());
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult failure(const std::string& what) {
    pc(0).keepShot("failed");
    return ::testing::AssertionFailure() << what << "\n" << pc(0).failure();
  }
};

TEST_F(SystemScene, ASceneSwitchesMonitorAndSoundAndItsFailureLeavesBothWhereTheyWereAndSaysSo) {
  Computer& a = pc(0);
  ASSERT_TRUE(a.start()) << a.failure();
  ASSERT_EQ(monitorInput(), kInputDisplayPort1);
  ASSERT_EQ(defaultOutput(), kSpeakers);
  ASSERT_TRUE(a.openPage("Utilities")) << a.failure();
  // The tabs under the page's title.
  ASSERT_TRUE(a.clickText("Scenes", std::nullopt, kOutcomeWait, WindowRect{224, 180, 1016, 60})) << a.failure();
  ASSERT_TRUE(a.waitForText("Create scene", kCardTitle, kOutcomeWait)) << a.failure();
  a.keepShot("scenes");

  ASSERT_TRUE(makeScene("Desk", "HDMI 1", "DELL U2720Q"));

  // The sound output cannot be changed: the monitor, switched first, goes
  // back, and the window says the scene did not happen.
  crashAudioChild(true);
  ASSERT_TRUE(runScene("Desk"));
  // The window names the step that failed, not only that the scene did.
  EXPECT_TRUE(a.waitForTextStart("Scene \"Desk\" not activated: audio output:", kStatusLine, 60s)) << a.failure();
  a.keepShot("failed");
  EXPECT_TRUE(waitFor([&] { return monitorInput() == kInputDisplayPort1; }, kOutcomeWait))
      << "the monitor was left on " << monitorInput();
  EXPECT_EQ(defaultOutput(), kSpeakers) << "the sound output was left changed";

  // With a working audio child the same scene changes both.
  crashAudioChild(false);
  ASSERT_TRUE(runScene("Desk"));
  EXPECT_TRUE(a.waitForText("Scene \"Desk\" active", kStatusLine, 60s)) << a.failure();
  EXPECT_TRUE(waitFor([&] { return monitorInput() == kInputHdmi1; }, kOutcomeWait)) << "the monitor is on " << monitorInput();
  EXPECT_EQ(defaultOutput(), kDellSpeakers);
  a.keepShot("active");
}

}  // namespace
}  // namespace zorvane::test
