#pragma once
#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif
// The answer of the program's top-level windows (the notification-area
// icon's and GLFW's) to the end of the Windows session, and to the Restart
// Manager's close, which asks the same way with ENDSESSION_CLOSEAPP in
// lParam: WM_QUERYENDSESSION is agreed to, since another program may still
// cancel the end; WM_ENDSESSION that ends the session marks the stop, runs
// the orderly end lent to the program's thread (app/src/program/lent_end.h)
// before it answers, ends the icon's menu when it is open, and wakes the
// frame loop, which then leaves as after Quit. Runs on the thread that owns
// the windows: the frame loop's.

#include <windows.h>

namespace zorvane::app {

// True when message is the session's (result then holds the answer); false
// for every other message, which the window handles as before.
bool answerSessionEnd(UINT message, WPARAM wParam, LRESULT& result);

}  // namespace zorvane::app
