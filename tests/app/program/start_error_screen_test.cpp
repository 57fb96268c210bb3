// The start-error screen over texts of every length: the whole text is
// drawn, never cut where a fixed buffer would end it, wrapped to the
// screen; one longer than the screen scrolls to its end while the button
// stays in view below it.

#include "app/src/program/start_error_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::app {
namespace {

using test::UiHarness;
using ui::RecordedItem;

// The reason a start gives for an identity key that may be open to others
// and cannot be made private, in a data folder whose path is pathBytes long
// (4096: the longest a Linux path may be); the path is named twice, and the
// advice comes after it.
std::string keyOpenToOthersReason(std::size_t pathBytes) {
  std::string folder;
  while (folder.size() < pathBytes) folder += "/a-folder-with-a-rather-long-name-" + std::to_string(folder.size());
  folder.resize(pathBytes - 13);
  const std::string key = folder + "/identity.key";
  return "identity key " + key +
         " may be readable by other users and could not be made readable by its owner only: Operation not "
         "permitted. Make it so (on Linux: chmod 600 " +
         key + ") and start Zorvane again.";
}

const char kUnreadableInOtherScripts[] =
    "identity key unreadable (protector built-in): /home/Δοκιμή/Данные/データ/identity.key. To start with a new "
    "identity, stop Zorvane, remove identity.key and start Zorvane again; every paired computer must then pair "
    "again.";

std::vector<const RecordedItem*> messageLines(const UiHarness& ui) {
  std::vector<const RecordedItem*> lines;
  for (const RecordedItem& item : ui.recorded().items()) {
    if (item.kind == ui::RecordKind::Text && item.role == "message") lines.push_back(&item);
  }
  return lines;
}

// Wrapping only changes where blanks and line breaks fall.
std::string withoutBlanks(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\t') kept += c;
  }
  return kept;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The bottom edge of the button, the screen's last item.
float buttonBottom() {
  const ImGuiWindow* screen = ImGui::FindWindowByName("##err");
  return screen != nullptr ? screen->DC.CursorMaxPos.y : 1e9f;
}

TEST(StartErrorScreen, TheWholeTextIsDrawnWrappedToTheScreen) {
  struct Case {
    const char* name;
    std::string reason;
  };
  const Case cases[] = {
      {"a port taken", "cannot listen on TCP port 47803 (another Zorvane running?)"},
      {"a data folder path of 4096 bytes, named twice", keyOpenToOthersReason(4096)},
      {"a data folder path in other scripts", kUnreadableInOtherScripts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tall enough for every line at once.
    UiHarness ui(ImVec2(1240, 4000));
    ui.setTestWindow(false);
    const std::string text = agentNotStartedText(c.reason);
    bool pressed = false;
    const auto draw = [&] { pressed = drawStartErrorScreen(text, "Retry") || pressed; };
    ui.frame(draw);
    ui.frame(draw);  // the glyphs of other scripts are baked in between
    std::string drawn;
    for (const RecordedItem* line : messageLines(ui)) {
      drawn += line->text + "\n";
      EXPECT_LE(line->max.x, 1240.0f) << "not wrapped to the screen: " << line->text;
    }
    EXPECT_EQ(withoutBlanks(drawn), withoutBlanks(text));
    EXPECT_LE(buttonBottom(), 4000.0f);
    EXPECT_FALSE(pressed);
  }
}

TEST(StartErrorScreen, ATextLongerThanTheScreenScrollsToItsEndAboveTheButton) {
  // The window's smallest size.
  UiHarness ui(ImVec2(920, 620));
  ui.setTestWindow(false);
  const std::string text = agentNotStartedText(keyOpenToOthersReason(4096));
  const auto draw = [&] { (void)drawStartErrorScreen(text, "Retry"); };
  ui.frame(draw);
  ui.frame(draw);
  std::vector<const RecordedItem*> lines = messageLines(ui);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front()->text, "Zorvane could not start its background service:");
  EXPECT_FALSE(endsWith(text, lines.back()->text)) << "the whole text fits: it does not test scrolling";
  EXPECT_LE(buttonBottom(), 620.0f) << "the button is below the screen";

  // Scrolled with the wheel over the text until it moves no further.
  float last = 1e9f;
  for (int turn = 0; turn < 200 && !lines.empty() && lines.front()->min.y < last; ++turn) {
    last = lines.front()->min.y;
    ui.mouseMove(ImVec2(400, 200));
    ImGui::GetIO().MouseWheel = -5.0f;
    ui.frame(draw);
    lines = messageLines(ui);
  }
  ASSERT_FALSE(lines.empty());
  // The last line drawn is the text's end.
  const std::string& shownLast = lines.back()->text;
  ASSERT_FALSE(shownLast.empty());
  EXPECT_TRUE(endsWith(text, shownLast)) << "the last line drawn is \"" << shownLast << "\"";
  const float bottom = buttonBottom();
  EXPECT_LE(bottom, 620.0f) << "the button is below the screen";
  EXPECT_LE(lines.back()->max.y, bottom - ImGui::GetFrameHeight()) << "the end of the text is under the button";
}

TEST(StartErrorScreen, PressingTheButtonIsTold) {
  UiHarness ui;
  ui.setTestWindow(false);
  bool pressed = false;
  const auto draw = [&] { pressed = drawStartErrorScreen("Zorvane not started: why", "OK") || pressed; };
  ui.frame(draw);
  const ImGuiWindow* screen = ImGui::FindWindowByName("##err");
  ASSERT_NE(screen, nullptr);
  const ImVec2 at(screen->DC.CursorStartPos.x + 8.0f, buttonBottom() - ImGui::GetFrameHeight() / 2.0f);
  ui.mouseMove(at);
  ui.frame(draw);
  ui.mouseDown();
  ui.frame(draw);
  ui.mouseUp();
  ui.frame(draw);
  EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace zorvane::app
