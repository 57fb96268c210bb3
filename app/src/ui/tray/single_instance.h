#pragma once
// One running copy of the program per user session (Windows: a named mutex
// owned by the running copy) or per data folder (Linux: a lock in an
// owner-only runtime folder, so two data folders can run side by side as two
// computers would); the names are in instance_names.h. A later start asks
// the running one to show its window and ends once it answers.
//
// A copy that was killed or crashed holds the guard until the system has
// closed its handles, and one that is stopped holds it all along; neither
// answers. A later start then waits for the guard instead of ending with
// nothing running, and gives up, saying why, only when the guard stays
// held without an answer.

#include <chrono>
#include <memory>
#include <string>

namespace zorvane::ui {

class SingleInstance {
 public:
  // How long a later start waits for an answer or the guard. A running copy
  // answers within a pass of its loop, and a killed one lets go within a
  // moment; the rest is for a copy that is itself still starting, which a
  // loaded machine can keep from its loop for seconds.
  static constexpr std::chrono::milliseconds kTurnLimit{15000};

  // Takes the guard if it is free; first tells whether this process got it.
  SingleInstance();
  // Releases the guard.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool first = false;

  // Releases the guard before the destructor would.
  void close();

  enum class Turn {
    Answered,  // the running copy took the request: this start ends
    Taken,     // the guard came free and is this process's now (first is true)
    Stuck,     // neither within the limit
  };
  // For a start that did not get the guard: asks the running copy to show
  // its window (show false: only to answer) and waits for its answer,
  // taking the guard meanwhile as soon as it comes free. After Stuck, why
  // tells the user what held the start.
  Turn awaitTurn(bool show, std::chrono::milliseconds limit, std::string& why);

  struct Guard;  // the system's handle (platform/<os>/ui/single_instance.cpp)

 private:
  std::unique_ptr<Guard> guard_;
};

}  // namespace zorvane::ui
