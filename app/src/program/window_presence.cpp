/*
 * Keeps shown_ itself and asks the port only whether the window is minimised.
 */
#include "app/src/program/window_presence.h"

namespace zorvane::app {

void WindowPresence::toggle() {
  if (onScreen()) {
    hide();
  } else {
    show();
  }
}

void WindowPresence::show() {
  window_.bringToFront();
  shown_ = true;
}

void WindowPresence::hide() {
  window_.hide();
  shown_ = false;
}

}  // namespace zorvane::app
