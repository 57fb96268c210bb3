#pragma once
// The system's own message box, for what a start must tell a user who
// started the program from a menu or an icon, where standard error is seen
// by nobody.
//
// Implementations: platform/win/ui (MessageBoxW), platform/linux/ui (none:
// the desktops differ, and the program opens a small window of its own,
// message_window.h).

#include <string>

namespace zorvane::app {

// Shows text with the program's name as the title and an OK button, and
// returns once the user closed it: true; false where the system has no such
// box for the program.
bool showSystemMessageBox(const std::string& text);

}  // namespace zorvane::app
