// A scene that fails after switching a monitor, whose switch back then fails
// too: the agent's summary names the monitor left switched and why the scene
// failed, and the window shows that summary on the Scenes card and on Home.
// The agent runs for real over a scripted monitor; the pages are drawn
// headless from its snapshot.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <string>

#include "app/src/ui/pages/home_page.h"
#include "app/src/ui/pages/utilities/scenes.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/recorder.h"
#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent/scripted_monitors.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/ui_harness.h"
#include "tests/support/wait_for.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kDell = "0123456789abcdef";

TEST(SceneFailureWindowThreads, ASwitchBackThatFailsIsNamedAndTheWindowShowsWhy) {
  test::TempDir dir;
  test::FakeBundle bundle = test::makeFakeBundle();
  auto owned = std::make_unique<test::ScriptedMonitors>();
  test::ScriptedMonitors& monitors = *owned;
  // The monitor takes HDMI 1, but ignores the way back to DisplayPort.
  monitors.add(test::ScriptedMonitor{.key = kDell, .name = "DELL U2720Q", .landsOn = {{0x0F, 0x11}}});
  bundle.platform.monitor = std::move(owned);
  AgentCore agent(test::testAgentOptions(dir.path()), std::move(bundle.platform));
  std::string error;
  ASSERT_TRUE(agent.start(&error)) << error;
  Config config = agent.snapshot().config;
  config.allow_monitor_writes = true;
  ASSERT_TRUE(agent.updateConfig(config, error)) << error;
  ASSERT_TRUE(test::waitFor(
      [&] {
        for (const LocalMonitorStatus& m : agent.snapshot().monitors) {
          if (m.id == kDell && m.availability == 1) return true;  // DDC/CI active
        }
        return false;
      },
      test::kOutcomeWait));

  // The monitor goes first and succeeds; the audio step then fails, so the
  // monitor is switched back, which the monitor ignores.
  Scene scene;
  scene.id = "desk";
  scene.name = "Desk";
  scene.target = "local";
  scene.switch_monitors = false;
  scene.move_input = false;
  scene.audio_output = "no-such-speaker";
  scene.monitor_inputs = {SceneMonitorInput{kDell, 0x11}};
  ASSERT_TRUE(agent.saveScene(scene, error)) << error;
  ASSERT_TRUE(agent.activateScene("desk"));
  ASSERT_TRUE(test::waitFor(
      [&] {
        const AgentSnapshot snap = agent.snapshot();
        return !snap.sceneRunning && snap.lastScene.has_value();
      },
      90s));
  const AgentSnapshot snap = agent.snapshot();
  const SceneResult& result = *snap.lastScene;
  EXPECT_FALSE(result.ok);
  // The write back went out, but the monitor still reports the scene's
  // input: that is not undone.
  EXPECT_THAT(result.summary, StartsWith("Scene \"Desk\" not activated: audio output: device 'no-such-speaker' "
                                         "not found; not undone: DELL U2720Q left on 0x11 (Command accepted. The "
                                         "monitor still reports 0x11"));
  EXPECT_THAT(result.summary, Not(HasSubstr("changes were undone")));
  EXPECT_EQ(monitors.input(kDell), 0x11);
  EXPECT_EQ(monitors.count("write " + std::string(kDell)), 2);

  // The window shows it whole where the user ran the scene and on Home.
  test::UiHarness ui{ImVec2(900, 2400)};
  ui::applyTheme(true);
  ui::UiState state;
  ui.frame([&] { ui::drawSavedScenesCard(ui::palette(), snap, agent, state, ui.now()); });
  EXPECT_NE(ui.recorded().text(result.summary), nullptr) << result.summary;
  ui.frame([&] { ui::drawHomePage(agent, snap, state, ui.now()); });
  EXPECT_NE(ui.recorded().text(result.summary), nullptr) << result.summary;
  agent.stop();
}

}  // namespace
}  // namespace zorvane::core
