#pragma once
// One running copy of the program per user session (Windows: the named
// mutex "Local\ZorvaneApp.SingleInstance") or per data folder (Linux: a lock
// in an owner-only runtime folder, so two data folders can run side by side
// as two computers would). A later start asks the running one to show its
// window and ends.

#include <memory>

namespace zorvane::ui {

class SingleInstance {
 public:
  // Takes the guard; first tells whether this process got it.
  SingleInstance();
  // Releases the guard.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool first = false;

  // Releases the guard before the destructor would.
  void close();

  struct Guard;  // the system's handle (platform/<os>/ui/single_instance.cpp)

 private:
  std::unique_ptr<Guard> guard_;
};

// Asks the running instance to show and focus its window. Nothing is waited
// for; with no running instance to reach, nothing happens.
void activateRunningInstance();

}  // namespace zorvane::ui
