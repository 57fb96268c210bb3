// The scripted agent the window's tests draw against: scripted answers reach
// the caller with their error texts, and the settings it is handed show in its
// next snapshot as the real agent's would.
#include "tests/support/ui/fake_agent.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "zorvane/core/agent_core.h"

namespace zorvane::test {
namespace {

// Checked at compile time, so if AgentCore stops deriving from AgentControl the build fails rather
// than a test.
static_assert(std::is_base_of_v<core::AgentControl, core::AgentCore>,
              "the window draws against AgentControl, so the program's agent must be one");

TEST(FakeAgent, ScriptedAnswersAndRecordedCalls) {
  FakeAgent agent;
  core::AgentControl& control = agent;
  std::string error;
  // With nothing scripted for an operation, the call succeeds.
  EXPECT_TRUE(control.switchMonitorInput("mon-1", 0x0F, error));
  // A standing answer: every later call of this operation returns false with this text until it is
  // replaced.
  agent.answer("switchMonitorInput", false, "A switch is already in progress.");
  EXPECT_FALSE(control.switchMonitorInput("mon-1", 0x11, error));
  EXPECT_EQ(error, "A switch is already in progress.");
  control.confirmPairing("ab", "123456", true);

  EXPECT_EQ(agent.ops(), (std::vector<std::string>{"switchMonitorInput", "switchMonitorInput",
                                                   "confirmPairing"}));
  EXPECT_EQ(agent.count("switchMonitorInput"), 2);
  // Arguments are recorded as strings: the input code 0x11 appears as decimal "17", and a bool as
  // "true".
  EXPECT_EQ(agent.last("switchMonitorInput")->args, (std::vector<std::string>{"mon-1", "17"}));
  EXPECT_EQ(agent.last("confirmPairing")->args, (std::vector<std::string>{"ab", "123456", "true"}));
  // An operation never called has no last call, so the lookup yields nullptr.
  EXPECT_EQ(agent.last("forgetPeer"), nullptr);
}

TEST(FakeAgent, QueuedAnswersComeFirstAndOnce) {
  FakeAgent agent;
  agent.answer("switchMonitorInput", false, "scripted");
  agent.answerNext("switchMonitorInput", true);
  agent.answerNext("switchMonitorInput", false, "first refusal");
  std::string error;
  // Queued answers are used once each, in the order queued, before the standing one: true, then
  // "first refusal", then "scripted".
  EXPECT_TRUE(agent.switchMonitorInput("m", 1, error));
  EXPECT_FALSE(agent.switchMonitorInput("m", 1, error));
  EXPECT_EQ(error, "first refusal");
  EXPECT_FALSE(agent.switchMonitorInput("m", 1, error));
  EXPECT_EQ(error, "scripted");
  agent.answerNext("revertMonitorInput", false, "once");
  EXPECT_FALSE(agent.revertMonitorInput(error));
  // With no standing answer, a call after the queue empties falls back to success.
  EXPECT_TRUE(agent.revertMonitorInput(error));
}

TEST(FakeAgent, SettingsShowInTheNextSnapshotOnlyWhenSaved) {
  FakeAgent agent;
  core::Config config = agent.state.config;
  config.dark_mode = !config.dark_mode;
  std::string error;
  ASSERT_TRUE(agent.updateConfig(config, error));
  EXPECT_EQ(agent.snapshot().config.dark_mode, config.dark_mode);

  agent.answer("updateConfig", false, "cannot write config.json");
  core::Config again = config;
  again.port = 50000;
  EXPECT_FALSE(agent.updateConfig(again, error));
  EXPECT_EQ(error, "cannot write config.json");
  // A refused save leaves the snapshot's config as it was, so the port stays at its earlier value.
  EXPECT_EQ(agent.snapshot().config.port, config.port);
  // Both handed configs are kept, the refused one included.
  EXPECT_EQ(agent.configs.size(), 2u);

  // Sets both the config's clipboard_sync and the snapshot's clipboardSettings.enabled.
  agent.setClipboardSync(true, false);
  EXPECT_TRUE(agent.snapshot().config.clipboard_sync);
  EXPECT_TRUE(agent.snapshot().clipboardSettings.enabled);
}

}  // namespace
}  // namespace zorvane::test
