// Prints this program's own executable path as the process port finds it, or
// the failure, for tests that move the program somewhere unusual.

#include <cstdio>

#include "core/src/process/child_process.h"

int main() {
  zorvane::core::Result<std::string> path = zorvane::core::process::ownExecutablePath();
  if (!path) {
    std::printf("error: %s\n", path.error().c_str());
    return 1;
  }
  std::printf("%s\n", path->c_str());
  return 0;
}
