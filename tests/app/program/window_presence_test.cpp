// The window's presence as the notification-area icon, its menu and a later
// start of the program move it, over a window that behaves as a desktop's
// does: a minimised window stays minimised when it is only shown or hidden,
// and comes back only when restored.

#include "app/src/program/window_presence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace zorvane::app {
namespace {

class FakeWindow final : public IMainWindowPort {
 public:
  bool visible = true;
  bool iconic = false;
  std::vector<std::string> calls;

  bool minimised() override { return iconic; }
  void hide() override {
    calls.push_back("hide");
    visible = false;
  }
  void bringToFront() override {
    calls.push_back("front");
    visible = true;
    iconic = false;
  }
  bool onScreen() const { return visible && !iconic; }
};

enum class Step { Toggle, Show, Hide };

TEST(WindowPresence, EveryWayBackBringsTheWindowOnScreenFromHiddenOrMinimised) {
  struct Case {
    const char* name;
    bool shown;
    bool minimised;
    Step step;
    std::vector<std::string> calls;
    bool shownAfter;
  };
  const Case cases[] = {
      // What the user met: a minimised window stayed minimised, and the
      // icon's first click hid it.
      {"icon click on a minimised window restores it", true, true, Step::Toggle, {"front"}, true},
      {"a later start restores a minimised window", true, true, Step::Show, {"front"}, true},
      {"icon click on a window on the screen hides it", true, false, Step::Toggle, {"hide"}, false},
      {"icon click on a hidden window brings it back", false, false, Step::Toggle, {"front"}, true},
      {"a later start brings a hidden window back", false, false, Step::Show, {"front"}, true},
      {"a later start brings a window on the screen to the front", true, false, Step::Show, {"front"}, true},
      // Hidden while minimised (minimised, then closed to the tray from the
      // taskbar): it must come back restored, not as a taskbar button.
      {"icon click on a window hidden while minimised", false, true, Step::Toggle, {"front"}, true},
      {"a later start on a window hidden while minimised", false, true, Step::Show, {"front"}, true},
      {"closing to the tray hides", true, false, Step::Hide, {"hide"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::caseName(c.name));
    FakeWindow window;
    window.visible = c.shown;
    window.iconic = c.minimised;
    WindowPresence presence(window, c.shown);
    switch (c.step) {
      case Step::Toggle: presence.toggle(); break;
      case Step::Show: presence.show(); break;
      case Step::Hide: presence.hide(); break;
    }
    EXPECT_EQ(window.calls, c.calls);
    EXPECT_EQ(presence.shown(), c.shownAfter);
    EXPECT_EQ(window.onScreen(), c.shownAfter);
    EXPECT_EQ(presence.onScreen(), window.onScreen());
  }
}

TEST(WindowPresence, TheMenuOffersToHideOnlyAWindowOnTheScreen) {
  FakeWindow window;
  WindowPresence presence(window, true);
  EXPECT_TRUE(presence.onScreen());
  // Minimised by the user (the title bar's button): still shown, so the
  // frame loop keeps its pace, but the menu offers "Show Zorvane".
  window.iconic = true;
  EXPECT_TRUE(presence.shown());
  EXPECT_FALSE(presence.onScreen());
  // Two clicks on the icon: back, then away.
  presence.toggle();
  EXPECT_TRUE(presence.onScreen());
  presence.toggle();
  EXPECT_FALSE(presence.shown());
  EXPECT_FALSE(presence.onScreen());
  EXPECT_EQ(window.calls, (std::vector<std::string>{"front", "hide"}));
}

}  // namespace
}  // namespace zorvane::app
