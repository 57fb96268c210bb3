#pragma once
// What procfs says about this test's own child processes: to find a worker a
// component started, and to show that none is left behind as a zombie.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zorvane::test {

struct ChildInfo {
  pid_t pid = 0;
  char state = '?';         // R, S, Z, ...
  std::string commandLine;  // arguments joined by spaces
};

// Every process whose parent is this process.
std::vector<ChildInfo> ownChildren();
// Those of them that have ended but were never reaped.
std::vector<pid_t> ownZombies();
// The running (not zombie) children whose command line contains text.
std::vector<pid_t> ownChildrenRunning(const std::string& text);
// Whether a process with this id exists at all (a zombie counts).
bool processExists(pid_t pid);
// Whether it has ended: gone, or a zombie waiting for a parent (perhaps one
// that no longer exists) to collect it.
bool processEnded(pid_t pid);

}  // namespace zorvane::test
