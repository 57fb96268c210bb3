// Pictures of the whole window with the names users give their computers,
// scenes, monitors and devices: 64 characters long on every page and dialog,
// and in other scripts (Cyrillic, Chinese), dark and light, saved under the
// build's tests/artifacts for review. Each test checks in the pixels what a
// person looking at the pictures would check.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "app/src/ui/fonts/font_fallback_port.h"
#include "app/src/ui/fonts/fonts.h"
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

// Every page and dialog with 64-character names at a small size and the
// size the window opens at: the pictures for a person to read (the layout
// itself, at every size down to the smallest and at 144 dpi, is checked by
// LongNames in long_names_test).
TEST(WindowNamesScreenshots, LongNamesOnEveryPageAndDialog) {
  for (const auto& [width, height] : {std::pair{1024, 700}, std::pair{1240, 800}}) {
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

// Two paired computers named in Cyrillic and in Chinese, and a scene named
// in Latin and Chinese, as the window draws them: every character with its
// own glyph (Cyrillic from the embedded faces, Chinese from a system font),
// so the two Cyrillic names can be told apart, in both themes. Read off the
// pictures by the window's own fonts; a name drawn as question marks would
// read as those instead.
TEST(WindowNamesScreenshots, NamesInOtherScriptsAreDrawnWithTheirOwnGlyphs) {
  test::PageScreenshots shots(1240, 800);
  if (shots.skipped()) GTEST_SKIP() << shots.reason();
  ASSERT_TRUE(shots.ready()) << shots.reason();
  shots.setPageWindow(false);
  test::ScreenText reader;
  const std::string alpha = "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x87\xD0\xB0\xD1\x8F \xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x86\xD0\xB8\xD1\x8F "
                            "\xD0\x90\xD0\xBB\xD1\x8C\xD1\x84\xD0\xB0";  // Рабочая станция Альфа
  const std::string bravo = "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x87\xD0\xB0\xD1\x8F \xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x86\xD0\xB8\xD1\x8F "
                            "\xD0\x91\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBE";  // Рабочая станция Браво
  const std::string charlie = "\xE5\xB7\xA5\xE4\xBD\x9C\xE7\xAB\x99 Charlie";                // 工作站 Charlie
  const std::string scene = "Focus Bravo \xE4\xBD\xA0\xE5\xA5\xBD";                            // Focus Bravo 你好
  // A machine without a CJK font draws those as the replacement mark.
  const bool cjk = [] {
    for (const FontFile& file : makeFontFallbackPort()->fontsFor(0x4F60)) {
      const std::vector<unsigned char>* bytes = fontFileBytes(file.path, file.index);
      if (bytes != nullptr && fontHasGlyph(*bytes, file.index, 0x4F60)) return true;
    }
    return false;
  }();
  struct Case {
    const char* name;
    int page;
    std::vector<std::pair<std::string, test::TextStyle>> shown;
    bool needsCjk;
  } cases[] = {
      {"window_scripts_computers", PageComputers,
       {{alpha, {FontFace::Bold, 15}}, {bravo, {FontFace::Bold, 15}}, {charlie, {FontFace::Bold, 15}}}, true},
      {"window_scripts_home", PageHome, {{"Controlling: " + bravo, {FontFace::Semibold, 13}}}, false},
      {"window_scripts_scenes", PageUtilitiesScenes, {{scene, {FontFace::Semibold, 13}}}, true},
  };
  for (const Case& c : cases) {
    const auto images = shootNames(shots, c.name, "script_names", [&](NamesShot& s) {
      s.state.page = c.page;
      s.state.showToast(kNamesNow, "Control switched to " + bravo, false);
    });
    ASSERT_TRUE(images) << c.name;
    for (const bool dark : {true, false}) {
      const test::Image& image = dark ? images->first : images->second;
      for (const auto& [text, style] : c.shown) {
        if (c.needsCjk && !cjk && text != alpha && text != bravo) continue;
        EXPECT_FALSE(reader.find(image, text, style).empty()) << c.name << (dark ? " dark: " : " light: ") << text;
      }
      // The toast, over the sidebar's status card in the regular face, its
      // second line.
      const std::string secondLine = bravo.substr(bravo.find(' ') + 1);
      EXPECT_FALSE(reader.find(image, secondLine, test::TextStyle{FontFace::Regular, 12}).empty())
          << c.name << (dark ? " dark" : " light");
      // What the fonts lacking Cyrillic drew.
      EXPECT_TRUE(reader.find(image, "??????? ??????? ?????").empty()) << c.name << (dark ? " dark" : " light");
    }
  }
  if (!cjk) GTEST_SKIP() << "no font here has CJK ideographs (scripts/deps installs fonts-wqy-microhei)";
}

}  // namespace
}  // namespace zorvane::ui
