// The Settings page drawn by OpenGL in a real window, dark and light, as
// pictures to look at: the General tab with an update ready to download,
// and the Diagnostics tab with two peers.

#include <gtest/gtest.h>

#include "app/src/ui/pages/settings_page.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/updates/update_manager.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/page_screenshot.h"
#include "zorvane/core/logger.h"

namespace zorvane::ui {
namespace {

TEST(SettingsPageScreenshot, GeneralAndDiagnosticsDarkAndLight) {
  test::PageScreenshots shots(1100, 1000);
  if (shots.skipped()) GTEST_SKIP() << shots.reason();
  ASSERT_TRUE(shots.ready()) << shots.reason();

  test::FakeAgent agent;
  agent.state.selfPeerId = "abcdef0123456789abcdef0123456789";
  agent.state.displayName = "Desk";
  agent.state.platformName = "windows";
  agent.state.dataDir = "C:\\Users\\ada\\AppData\\Local\\Zorvane";
  agent.state.port = 47803;
  agent.state.captureBackend = "ll-hooks";
  agent.state.injectorBackend = "sendinput";
  agent.state.clipboardBackend = "win32";
  agent.state.monitorBackend = "dxva2";
  agent.state.config.display_name = "Desk";
  core::PeerStatus mac;
  mac.peerId = "11111111111111111111111111111111";
  mac.name = "Studio.local";
  mac.address = "192.168.1.20:47803";
  mac.platform = "macos";
  mac.paired = true;
  mac.state = core::PeerState::Online;
  mac.rttMs = 3;
  mac.lastActivity = core::unixTimeMs() - 250;
  core::PeerStatus laptop = mac;
  laptop.peerId = "22222222222222222222222222222222";
  laptop.name = "Travel";
  laptop.platform = "windows";
  laptop.state = core::PeerState::Offline;
  laptop.rttMs = -1;
  laptop.lastActivity = 0;
  agent.state.peers = {mac, laptop};
  core::RemotePeerState remote;
  remote.inputReady = true;
  remote.monitors["m1"] = {};
  agent.state.remotePeers[mac.peerId] = remote;

  // Each window's manager only shows this record; nothing is started.
  UpdateStatus update;
  update.state = UpdateAvailable;
  update.latestVersion = "0.0.2";
  update.assetUrl = "https://example.invalid/Zorvane-0.0.2-Setup.exe";
  update.assetName = "Zorvane-0.0.2-Setup.exe";
  update.message = "Zorvane 0.0.2 is available.";
  update.releaseNotes = "Faster monitor switching and a new Settings page.";

  for (int page : {PageSettingsGeneral, PageSettingsDiagnostics}) {
    UiState state;
    state.page = page;
    state.updates->setStatus(update);
    const char* name = page == PageSettingsGeneral ? "settings_general" : "settings_diagnostics";
    auto images = shots.saveBoth(name, [&] { drawSettingsPage(agent, agent.snapshot(), state, 1.0); });
    ASSERT_TRUE(images) << name;
    // The page's background differs between the themes.
    const test::Rgb darkCorner = images->first.at(2, 2);
    const test::Rgb lightCorner = images->second.at(2, 2);
    EXPECT_LT(darkCorner.r + darkCorner.g + darkCorner.b, lightCorner.r + lightCorner.g + lightCorner.b) << name;
  }
}

}  // namespace
}  // namespace zorvane::ui
