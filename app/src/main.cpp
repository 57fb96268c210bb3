// ZorvaneApp. The child-process modes come first: a copy of this program
// started as a worker must never get as far as the application.

#include <cstdio>

#include "helper_modes.h"

int main(int argc, char** argv) {
  if (const std::optional<int> code = zorvane::app::runHelperMode(argc, argv)) return *code;
  std::fputs("ZorvaneApp: the desktop window is not built yet; only the child-process modes run\n", stderr);
  return 1;
}
