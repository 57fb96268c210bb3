#include "app/src/program/lent_end.h"

namespace zorvane::app {
namespace {

// Per thread: only the thread that lends the end may run it.
thread_local const std::function<void()>* lentEnd = nullptr;
thread_local bool lentEndRan = false;
thread_local int withheld = 0;

}  // namespace

LentEnd::LentEnd(const std::function<void()>& end) : previousEnd_(lentEnd), previousRan_(lentEndRan) {
  lentEnd = &end;
  lentEndRan = false;
}

LentEnd::~LentEnd() {
  lentEnd = previousEnd_;
  lentEndRan = previousRan_;
}

WithheldEnd::WithheldEnd() { ++withheld; }

WithheldEnd::~WithheldEnd() { --withheld; }

bool runLentEnd() {
  if (lentEnd == nullptr || withheld > 0) return false;
  if (!lentEndRan) {
    // Marked first: a request dispatched while the end runs must not start
    // it again.
    lentEndRan = true;
    if (*lentEnd) (*lentEnd)();
  }
  return true;
}

}  // namespace zorvane::app
