// The Linux platform bundle: which backends it holds with and without the
// simulated devices' fixtures, and start at login through it.

#include "zorvane/core/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/src/autostart/desktop_entry.h"
#include "core/src/process/child_process.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent_log.h"
#include "tests/support/environment.h"
#include "tests/support/log_watch.h"
#include "tests/support/process/process_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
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

// An audio fixture that is not JSON leaves no device to list; the window
// asks for the list every second, and what went wrong is told once: in the
// log (error, "audio"; the window's Logs tab) and on standard error.
TEST(LinuxPlatform, AnAudioFixtureThatIsNotJsonIsToldOnceInTheLogAndOnStandardError) {
  test::TempDir dir;
  test::writeText(dir / "audio.json", "{\"endpoints\": [}");
  const std::string audio = (dir / "audio.json").string();
  Environment env{{"ZV_SIM_MONITORS", nullptr},
                  {"ZV_SIM_CLIPBOARD", nullptr},
                  {"ZV_SIM_AUDIO", audio.c_str()},
                  {"ZV_SIM_INPUT", nullptr}};
  test::LogWatch log;
  ::testing::internal::CaptureStderr();
  std::vector<core::LogEntry> told;
  bool emptyList = false;
  {
    core::AgentCore agent(test::testAgentOptions(dir / "data"), makePlatform());
    std::string error;
    ASSERT_TRUE(agent.start(&error)) << error;
    // The snapshot asks the audio worker for the list, as the window does.
    const bool logged = test::waitFor([&] {
      emptyList = agent.snapshot().audioDevices.empty();
      return !log.entries("audio").empty();
    }, test::kOutcomeWait);
    EXPECT_TRUE(logged) << log.dump();
    // Listed again (a listing older than a second is asked for anew), which
    // reads the fixture again, and nothing more is told.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int reads = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(reads, 0);
    EXPECT_GE(::inotify_add_watch(reads, audio.c_str(), IN_CLOSE_NOWRITE), 0);
    for (int i = 0; i < 20; ++i) (void)agent.snapshot();
    const bool readAgain = test::waitFor(
        [&] {
          char events[4096];
          return ::read(reads, events, sizeof events) > 0;
        },
        test::kOutcomeWait);
    ::close(reads);
    EXPECT_TRUE(readAgain) << "the devices were not listed again";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    told = log.entries("audio");
    agent.stop();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(emptyList);
  const std::string reason = "Simulated audio: " + audio + ": not JSON: ";
  ASSERT_EQ(told.size(), 1u) << log.dump();
  EXPECT_EQ(told[0].level, core::LogLevel::Error);
  EXPECT_EQ(told[0].message.rfind("Audio devices cannot be listed: " + reason, 0), 0u) << told[0].message;
  std::size_t lines = 0;
  for (std::size_t at = err.find(reason); at != std::string::npos; at = err.find(reason, at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << err;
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
