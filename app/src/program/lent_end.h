#pragma once
// The program's orderly end (the receivers announced as stopped and ended,
// the agent stopped in order), lent by the program's thread to a request
// that must see it complete before it answers. Windows ends a session by
// sending WM_ENDSESSION to the program's windows and may end the process as
// soon as that message is answered, so the answer runs the end first.
//
// Such a message is dispatched on the thread that owns the windows, in its
// wait for events but also inside any call of that thread that waits for
// another program's answer (the notification-area icon's calls into the
// shell do). The end is lent for the program's whole run on that thread and
// withheld while the frame draws the pages, whose calls into the agent hold
// the agent's locks, which the end needs. A request that finds the end
// withheld, or arrives on another thread, only marks the stop; the loop
// then ends at its next pass, as it does after Quit.

#include <functional>

namespace zorvane::app {

// Lends end to the calling thread until destroyed.
class LentEnd {
 public:
  explicit LentEnd(const std::function<void()>& end);
  ~LentEnd();
  LentEnd(const LentEnd&) = delete;
  LentEnd& operator=(const LentEnd&) = delete;

 private:
  const std::function<void()>* previousEnd_;
  bool previousRan_;
};

// Withholds the end lent to the calling thread until destroyed.
class WithheldEnd {
 public:
  WithheldEnd();
  ~WithheldEnd();
  WithheldEnd(const WithheldEnd&) = delete;
  WithheldEnd& operator=(const WithheldEnd&) = delete;
};

// Runs the end lent to the calling thread, at most once per lend (a second
// request, also one made while the end runs, does not run it again): true
// when it has run, now or earlier; false when nothing is lent here or it is
// withheld.
bool runLentEnd();

}  // namespace zorvane::app
