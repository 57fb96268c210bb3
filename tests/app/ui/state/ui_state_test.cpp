/*
 * Checks the UI state's starting values, how toasts replace each other and how the settings edit
 * copy is taken. Every test builds its own UiState, so nothing carries over between them. The edit
 * copy comes from the first ensureConfigEdit call, which takes either a core::Config or a
 * core::AgentSnapshot whose config is used. After that first call, later calls leave both the copy
 * and the user's typing in place, however many frames call it.
 */
#include "app/src/ui/state/ui_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zorvane::ui {
namespace {

TEST(UiState, StartsOnHomeInTheDarkThemeWithTheDocumentedEditDefaults) {
  const UiState ui;
  EXPECT_EQ(ui.page, PageHome);
  EXPECT_EQ(ui.modal, ModalNone);
  EXPECT_TRUE(ui.dark);
  EXPECT_TRUE(ui.toastText.empty());
  EXPECT_TRUE(ui.workstationAutoHandoff);
  EXPECT_EQ(ui.ravOzeradeResolutionIndex, 1);
  EXPECT_EQ(ui.ravOzeradeRefreshIndex, 1);
  EXPECT_EQ(ui.manualPort, 47803);
  EXPECT_TRUE(ui.sceneMoveInput);
  EXPECT_FALSE(ui.sceneSwitchMonitors);
  EXPECT_TRUE(ui.logFollow);
  EXPECT_FALSE(ui.configEditLoaded);
  EXPECT_EQ(ui.configEdit, core::Config{});
  // ravOzeradeMonitor is read through load(), unlike the plain members above, and starts at 2.
  EXPECT_EQ(ui.ravOzeradeMonitor.load(), 2);
  // Both are character buffers compared as C strings, and they start empty.
  EXPECT_STREQ(ui.manualHost, "");
  EXPECT_STREQ(ui.displayNameEdit, "");
}

TEST(UiState, ASecondToastReplacesTheFirstAndGetsAFullLife) {
  UiState ui;
  ui.showToast(10.0, "Saved", false);
  EXPECT_EQ(ui.toastText, "Saved");
  EXPECT_FALSE(ui.toastError);
  // A toast lasts 3.8 after the time it is given, so showing it at 10.0 sets toastUntil to 13.8.
  EXPECT_DOUBLE_EQ(ui.toastUntil, 10.0 + 3.8);

  // A later toast overwrites the text, the error flag and the deadline together, so only one toast
  // is ever kept.
  ui.showToast(12.5, "Could not save: disk full", true);
  EXPECT_EQ(ui.toastText, "Could not save: disk full");
  EXPECT_TRUE(ui.toastError);
  EXPECT_DOUBLE_EQ(ui.toastUntil, 12.5 + 3.8) << "the new toast's life starts when it is shown";
}

TEST(UiState, TheSettingsEditCopyIsTakenOnceAndKeepsTheUsersEdits) {
  UiState ui;
  core::Config agent;
  agent.display_name = "Desk";
  agent.allow_monitor_writes = false;
  ui.ensureConfigEdit(agent);
  ASSERT_TRUE(ui.configEditLoaded);
  EXPECT_EQ(ui.configEdit, agent);
  EXPECT_STREQ(ui.displayNameEdit, "Desk");

  // The user edits; the agent's settings change under it in later snapshots.
  ui.configEdit.allow_monitor_writes = true;
  // displayNameEdit is a fixed char buffer, so the edit is written into it directly, as a text
  // field would write it.
  std::strcpy(ui.displayNameEdit, "Studio");
  core::Config later = agent;
  later.display_name = "Renamed elsewhere";
  later.port = 50000;
  // The three calls stand for three frames; since configEditLoaded is already true, each must
  // change nothing.
  for (int frame = 0; frame < 3; ++frame) ui.ensureConfigEdit(later);

  EXPECT_TRUE(ui.configEdit.allow_monitor_writes);
  // 47803 is the port a default Config carries, and it stays because the later snapshot's 50000 is
  // never copied.
  EXPECT_EQ(ui.configEdit.port, 47803);
  EXPECT_EQ(ui.configEdit.display_name, "Desk");
  EXPECT_STREQ(ui.displayNameEdit, "Studio");
}

TEST(UiState, TheEditCopyComesFromTheSnapshotsSettings) {
  UiState ui;
  core::AgentSnapshot snapshot;
  snapshot.config.display_name = "Office.local";
  snapshot.config.dark_mode = false;
  ui.ensureConfigEdit(snapshot);
  EXPECT_EQ(ui.configEdit, snapshot.config);
  EXPECT_STREQ(ui.displayNameEdit, "Office.local");
  snapshot.config.dark_mode = true;
  ui.ensureConfigEdit(snapshot);
  // dark_mode stays false from the first snapshot even though the second one says true.
  EXPECT_FALSE(ui.configEdit.dark_mode) << "taken once";
}

// displayNameEdit holds at most 95 bytes plus its terminator, and the cut backs off to the last
// whole character: 94 bytes followed by a 2-byte character leaves 94 bytes.
TEST(UiState, ALongDisplayNameIsCutTo95BytesAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string displayName;
    std::string expected;
  };
  const std::string ascii100(100, 'n');
  const std::string ascii94(94, 'n');
  const Case cases[] = {
      {"ascii", ascii100, std::string(95, 'n')},
      {"exactly 95", std::string(95, 'n'), std::string(95, 'n')},
      // 94 bytes + a 2-byte character: cutting at 95 would split it.
      {"multi-byte at the cut", ascii94 + "\xC3\xA9" + "tail", ascii94},
      {"short", "Zorvane", "Zorvane"},
  };
  for (const Case& c : cases) {
    UiState ui;
    core::Config config;
    config.display_name = c.displayName;
    ui.ensureConfigEdit(config);
    EXPECT_EQ(std::string(ui.displayNameEdit), c.expected) << c.name;
    // Only the edit buffer is shortened; configEdit keeps the display name exactly as given.
    EXPECT_EQ(ui.configEdit.display_name, c.displayName) << c.name << ": the settings keep the whole name";
  }
}

}  // namespace
}  // namespace zorvane::ui
