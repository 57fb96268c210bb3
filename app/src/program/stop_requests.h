#pragma once
// Requests to end the program that come from outside its window. On Linux
// a person or the desktop session sends SIGTERM (logout, shutdown, `kill`)
// or SIGINT (Ctrl+C in the terminal that started it). On Windows the end of
// the session (log off, shut down, restart) and the Restart Manager's close
// (an installer replacing the program's files) reach the program's windows
// as WM_QUERYENDSESSION and WM_ENDSESSION; a close from outside (the Restart
// Manager's or taskkill's WM_CLOSE) reaches the notification-area icon's
// window, which answers it as its menu's Quit. The program then ends as its
// Quit does: the frame loop leaves, the receivers and the agent stop (links
// closed in order, so peers show this computer offline at once, child
// processes ended), and the stores keep what was saved.
//
// Does: SIGTERM and SIGINT on Linux, once (a second signal ends the
// program at once, as before watching began, in case the orderly end
// hangs). On Windows, WM_QUERYENDSESSION is agreed to (the session may
// still be cancelled, so nothing ends yet) and WM_ENDSESSION that ends the
// session runs the end lent by the frame loop (lent_end.h) before it is
// answered, as Windows may end the process right after the answer.

struct GLFWwindow;

namespace zorvane::app {

// Starts watching; before the agent's threads start. Later calls do nothing.
// wake (may be null) is called once, on a thread of the watcher's own, when
// a request arrives, so a loop asleep without a time-out notices it.
void watchStopRequests(void (*wake)() = nullptr);

// Windows: makes GLFW's window answer the session's end too (the icon's
// window does by itself); every top-level window gets those messages, and
// Windows does not say which gets them first. Linux: nothing to do.
void watchWindowForStopRequests(GLFWwindow* window);

// After this returns the wake is never called again: called before the
// window system it wakes is shut down, as a late signal's waker could
// otherwise reach it half torn down.
void stopWaking();

// Whether a stop was asked for since watching began. The frame loop reads
// it after every wait for events; the wake ends a wait at once.
bool stopRequested();

}  // namespace zorvane::app
