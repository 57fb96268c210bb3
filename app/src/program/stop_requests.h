#pragma once
// Requests to end the program that come from outside its window: on Linux
// a person or the desktop session sends SIGTERM (logout, shutdown, `kill`)
// or SIGINT (Ctrl+C in the terminal that started it). The program then ends
// as its Quit does: the frame loop leaves, the receivers and the agent stop
// (links closed in order, so peers show this computer offline at once,
// child processes ended), and the stores keep what was saved.
//
// Does: SIGTERM and SIGINT on Linux, once (a second signal ends the
// program at once, as before watching began, in case the orderly end
// hangs). Not yet: Windows session end, which reaches the window rather
// than the process (nothing is watched there).

namespace zorvane::app {

// Starts watching; before the agent's threads start. Later calls do nothing.
// wake (may be null) is called once, on a thread of the watcher's own, when
// a request arrives, so a loop asleep without a time-out notices it.
void watchStopRequests(void (*wake)() = nullptr);

// After this returns the wake is never called again: called before the
// window system it wakes is shut down, as a late signal's waker could
// otherwise reach it half torn down.
void stopWaking();

// Whether a stop was asked for since watching began. The frame loop reads
// it after every wait for events; the wake ends a wait at once.
bool stopRequested();

}  // namespace zorvane::app
