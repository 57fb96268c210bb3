#pragma once
// Starts a test's child process so that it ends with the test process,
// whatever ends that: its own end, a signal it does not catch, SIGKILL (a
// ctest timeout, a person's kill -9). The kernel sends the child SIGKILL
// as soon as its parent is gone (PR_SET_PDEATHSIG). The request outlives
// exec, so a program run through `ip netns exec <name> env ... program`
// (each exec'ing the next in the same process) keeps it; a program's own
// children are its own to end.
//
// The kernel ties that signal to the thread that forked, not to the
// process: a child forked by a thread that then ends would be killed with
// it. So every child is forked by one thread kept for this alone for the
// life of the process, and in that process's own network namespace
// whichever thread asks (NetNamespacePair::startInside moves a thread into
// another).

#include <sys/types.h>

#include <string>
#include <vector>

namespace zorvane::test {

// The child's standard streams: input, and output that takes both standard
// output and standard error; -1 for the null device. The child gets its
// own copies, and no other descriptor of this process; the caller keeps
// and closes its own.
struct ChildStreams {
  int input = -1;
  int output = -1;
};

// Starts program (a path, or a name looked up in PATH) with argv (its
// argv[0] first) in this process's environment. The child's pid, or -1
// with the error number in `error` (the program not found, or exec failed).
pid_t spawnTied(const std::string& program, const std::vector<std::string>& argv, ChildStreams streams, int& error);

}  // namespace zorvane::test
