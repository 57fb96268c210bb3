#pragma once
// A small window of the program's own that shows one text until the user
// closes it or presses OK: what a start that ends without running tells a
// user who started it from a menu, where the system has no message box for
// the program (system_message_box.h). It is the start-error screen in a
// window of its own, in the product's dark theme.

#include <string>

namespace zorvane::app {

// Shows text and returns once the window is closed; false when there is no
// display to show it on (GLFW does not start, or the window cannot be
// made), and nothing was shown.
bool showMessageWindow(const std::string& text);

}  // namespace zorvane::app
