// ZorvaneApp. The child-process modes come first: a copy of this program
// started as a worker must never get as far as the application.

#include "app/src/program/application.h"
#include "helper_modes.h"

int main(int argc, char** argv) {
  if (const std::optional<int> code = zorvane::app::runHelperMode(argc, argv)) return *code;
  return zorvane::app::runApplication(argc, argv);
}
