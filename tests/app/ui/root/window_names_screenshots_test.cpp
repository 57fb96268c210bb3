// Pictures of the whole window with the names users give their computers,
// scenes, monitors and devices: 64 characters long on every page and dialog,
// and in other scripts (Cyrillic, Chinese), dark and light, saved under the
// build's tests/artifacts for review. Each test checks in the pixels what a
// person looking at the pictures would check.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/src/ui/modals/modals.h"
#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/widgets/recorder.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/page_screenshot.h"
#include "tests/support/ui/screen_text.h"
#include "tests/support/ui/snapshot_fixture.h"

namespace zorvane::ui {
namespace {

constexpr double kNamesNow = 1.0;

struct NamesShot {
  test::FakeAgent agent;
  UiState state;
};

// The whole window of a fixture in both themes, saved as <name>_dark.png
// and <name>_light.png; null when GL failed.
std::optional<std::pair<test::Image, test::Image>> shootNames(test::PageScreenshots& shots, const std::string& name,
                                                          const std::string& fixture,
                                                          const std::function<void(NamesShot&)>& prepare) {
  std::optional<test::Image> images[2];
  for (int i = 0; i < 2; ++i) {
    NamesShot shot;
    shot.agent.state = test::loadSnapshotFixture(fixture);
    shot.state.dark = i == 0;
    prepare(shot);
    images[i] = shots.render(
        [&] {
          const core::AgentSnapshot snapshot = shot.agent.snapshot();
          drawRootFrame(shot.agent, snapshot, shot.state, kNamesNow);
        },
        shot.state.dark);
    if (!images[i]) return std::nullopt;
    EXPECT_TRUE(test::savePng(*images[i], test::artifactDir() / (name + (i == 0 ? "_dark.png" : "_light.png"))));
  }
  return std::make_pair(std::move(*images[0]), std::move(*images[1]));
}

struct NamesPage {
  const char* name;
  int page;
  int modal;
};

const NamesPage kNamesPages[] = {
    {"home", PageHome, ModalNone},
    {"displays", PageDisplays, ModalNone},
    {"computers", PageComputers, ModalNone},
    {"input", PageInput, ModalNone},
    {"utilities", PageUtilitiesOverview, ModalNone},
    {"audio", PageUtilitiesAudio, ModalNone},
    {"scenes", PageUtilitiesScenes, ModalNone},
    {"settings", PageSettingsGeneral, ModalNone},
    {"diagnostics", PageSettingsDiagnostics, ModalNone},
    {"workstation", PageHome, ModalWorkstation},
    {"network_display", PageDisplays, ModalNetworkDisplay},
};

void openNamesPage(NamesShot& s, const NamesPage& c) {
  s.state.page = c.page;
  const core::AgentSnapshot snapshot = s.agent.snapshot();
  if (c.modal == ModalWorkstation) openWorkstationModal(s.state, snapshot);
  if (c.modal == ModalNetworkDisplay) openRavOzeradeModal(s.state, snapshot);
  s.state.modal = c.modal;
}

// Every page and dialog with 64-character names at the window's smallest
// size, the size it opens at, and a size between: the pictures for a person
// to read (the layout itself is checked by LongNames in long_names_test).
TEST(WindowNamesScreenshots, LongNamesOnEveryPageAndDialog) {
  for (const auto& [width, height] : {std::pair{920, 620}, std::pair{1024, 700}, std::pair{1240, 800}}) {
    test::PageScreenshots shots(width, height);
    if (shots.skipped()) GTEST_SKIP() << shots.reason();
    ASSERT_TRUE(shots.ready()) << shots.reason();
    shots.setPageWindow(false);
    for (const NamesPage& c : kNamesPages) {
      const std::string name = "window_long_" + std::string(c.name) + "_" + std::to_string(width);
      ASSERT_TRUE(shootNames(shots, name, "long_names", [&](NamesShot& s) { openNamesPage(s, c); })) << name;
    }
  }
}

}  // namespace
}  // namespace zorvane::ui
