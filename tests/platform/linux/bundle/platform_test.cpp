// The Linux platform bundle: which backends it holds with and without the
// simulated devices' fixtures, and start at login through it.

#include "zorvane/core/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "core/src/autostart/desktop_entry.h"
#include "core/src/process/child_process.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent_log.h"
#include "tests/support/environment.h"
#include "tests/support/log_watch.h"
#include "tests/support/process/process_table.h"
#include "tests/support/temp_dir.h"
#include "zorvane/core/agent_core.h"
#include "zorvane/core/logger.h"

namespace zorvane::platform {
namespace {

using Environment = test::ScopedEnvironment;

TEST(LinuxPlatform, WithoutFixturesItHasNoSimulatedDevicesAndSaysSo) {
  Environment env{{"ZV_SIM_MONITORS", nullptr},
                  {"ZV_SIM_CLIPBOARD", nullptr},
                  {"ZV_SIM_AUDIO", nullptr},
                  {"ZV_SIM_INPUT", nullptr}};
  test::LogWatch log;
  const core::Platform p = makePlatform();
  EXPECT_EQ(core::describePlatform(p), (std::vector<std::string>{
                                           "platform: linux", "capture: none", "injector: none", "clipboard: none",
                                           "audio: none", "hid: hidapi", "discovery: none", "monitor: none",
                                           "start at login: supported"}));
  EXPECT_FALSE(p.appliesCtrlCmdRemap);
  for (const char* note : {"No simulated monitors (ZV_SIM_MONITORS is not set)",
                           "No simulated clipboard (ZV_SIM_CLIPBOARD is not set)",
                           "No simulated audio endpoints (ZV_SIM_AUDIO is not set)",
                           "No simulated keyboard and mouse (ZV_SIM_INPUT is not set)"}) {
    EXPECT_TRUE(log.find(note, "agent")) << note << "\n" << log.dump();
  }
}

TEST(LinuxPlatform, NamedFixturesGiveTheSimulatedBackends) {
  test::TempDir dir;
  test::writeText(dir / "monitors.json", R"({"monitors": []})");
  test::writeText(dir / "clipboard.json", R"({"text": "hello"})");
  test::writeText(dir / "audio.json", R"({"endpoints": [{"id": "{o}", "name": "Speakers", "output": true}]})");
  test::writeText(dir / "input.json", R"({"virtual_screen": {"x": -1920, "y": 0, "width": 3840, "height": 1080}})");
  const std::string monitors = (dir / "monitors.json").string(), clipboard = (dir / "clipboard.json").string(),
                    audio = (dir / "audio.json").string(), input = (dir / "input.json").string();
  Environment env{{"ZV_SIM_MONITORS", monitors.c_str()},
                  {"ZV_SIM_CLIPBOARD", clipboard.c_str()},
                  {"ZV_SIM_AUDIO", audio.c_str()},
                  {"ZV_SIM_INPUT", input.c_str()}};
  core::Platform p = makePlatform();
  ASSERT_TRUE(p.capture && p.injector && p.clipboard && p.audio && p.monitor && p.hid);
  EXPECT_EQ(p.capture->backendName(), "sim-ll-hooks");
  EXPECT_EQ(p.injector->backendName(), "sim-sendinput");
  EXPECT_FALSE(p.discovery);
  EXPECT_EQ(p.audio->backendName(), "simulated-endpoints");
  ASSERT_EQ(p.audio->listDevices().size(), 1u);
  EXPECT_EQ(p.audio->listDevices()[0].name, "Speakers");
  const std::vector<std::string> lines = core::describePlatform(p);
  EXPECT_EQ(lines[3], "clipboard: " + p.clipboard->backendName());
  EXPECT_EQ(lines[7], "monitor: " + p.monitor->backendName());
  // The Windows backend's logic over simulated monitors, and named so (the
  // Displays page shows this name).
  EXPECT_EQ(p.monitor->backendName(), "sim-dxva2");
  // The fixture's (empty) monitor list; the test program is not called
  // zorvaneapp, so the backend makes its calls in process, starting no worker.
  EXPECT_TRUE(p.monitor->enumerateMonitors().empty());
  EXPECT_TRUE(test::ownChildren().empty());
}

TEST(LinuxPlatform, BrokenFixturesAreLoggedAndLeftOut) {
  test::TempDir dir;
  test::writeText(dir / "clipboard.json", R"({"txet": "typo"})");
  test::writeText(dir / "input.json", R"({"virtual_screen": {"x": 0, "y": 0, "width": 0, "height": 1080}})");
  const std::string clipboard = (dir / "clipboard.json").string(), input = (dir / "input.json").string();
  Environment env{{"ZV_SIM_CLIPBOARD", clipboard.c_str()}, {"ZV_SIM_INPUT", input.c_str()}};
  test::LogWatch log;
  const core::Platform p = makePlatform();
  EXPECT_FALSE(p.clipboard);
  EXPECT_FALSE(p.capture);
  EXPECT_FALSE(p.injector);
  EXPECT_TRUE(log.find("clipboard.json", "agent")) << log.dump();
  EXPECT_TRUE(log.find("input.json: virtual_screen: the size must be positive", "agent")) << log.dump();
}

// The bundle is made, and the monitor fixture read, before the agent opens
// its log file: a fixture error must reach that file all the same, so a
// program started in the background leaves a trace of it.
TEST(LinuxPlatform, AMonitorFixtureErrorReachesTheAgentsLogFile) {
  test::TempDir dir;
  test::writeText(dir / "monitors.json", R"({"monitors": [{"id": "dell", "lenght": 3}]})");
  const std::string monitors = (dir / "monitors.json").string();
  Environment env{{"ZV_SIM_MONITORS", monitors.c_str()},
                  {"ZV_SIM_CLIPBOARD", nullptr},
                  {"ZV_SIM_AUDIO", nullptr},
                  {"ZV_SIM_INPUT", nullptr}};
  core::Logger::instance().openFile({});  // as in a program that has only just begun
  {
    core::AgentCore agent(test::testAgentOptions(dir / "data"), makePlatform());
    std::string error;
    ASSERT_TRUE(agent.start(&error)) << error;
    agent.stop();
  }
  core::Logger::instance().openFile({});
  const std::string line = "Simulated monitors: " + monitors + ": monitors[0]: unknown key \"lenght\"";
  int found = 0;
  for (const test::AgentLogEntry& e : test::readAgentLog(dir / "data" / "logs" / "agent.jsonl")) {
    if (e.message == line && e.level == "error" && e.component == "monitor") ++found;
  }
  EXPECT_EQ(found, 1) << test::readText(dir / "data" / "logs" / "agent.jsonl");
}

TEST(LinuxPlatform, StartAtLoginWritesAnXdgAutostartEntry) {
  test::TempDir home;
  Environment env{{"HOME", home.path().c_str()}, {"XDG_CONFIG_HOME", nullptr}};
  const core::Platform p = makePlatform();
  ASSERT_TRUE(p.autostartEnabled && p.setAutostart);
  const std::filesystem::path entry = home / ".config/autostart/zorvane.desktop";
  EXPECT_FALSE(p.autostartEnabled());
  std::string error;
  ASSERT_TRUE(p.setAutostart(true, error)) << error;
  EXPECT_TRUE(p.autostartEnabled());
  const std::string text = test::readText(entry);
  const core::Result<std::string> self = core::process::ownExecutablePath();
  ASSERT_TRUE(self);
  EXPECT_NE(text.find("Exec=\"" + *self + "\" --background\n"), std::string::npos) << text;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(p.setAutostart(false, error)) << error;
    EXPECT_FALSE(p.autostartEnabled());
  }
  EXPECT_FALSE(std::filesystem::exists(entry));

  // XDG_CONFIG_HOME, when absolute, is where the entry goes.
  test::TempDir config;
  Environment xdg{{"XDG_CONFIG_HOME", config.path().c_str()}};
  ASSERT_TRUE(p.setAutostart(true, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(config / "autostart/zorvane.desktop"));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(LinuxPlatform, StartAtLoginWithoutAnyHomeFailsClearly) {
  Environment env{{"HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}};
  const core::Platform p = makePlatform();
  std::string error;
  EXPECT_FALSE(p.setAutostart(true, error));
  EXPECT_EQ(error, "Could not find the autostart folder (neither XDG_CONFIG_HOME nor HOME is set)");
  EXPECT_FALSE(p.autostartEnabled());
}

}  // namespace
}  // namespace zorvane::platform
