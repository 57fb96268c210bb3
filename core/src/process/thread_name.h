#pragma once
// The thread-name port: a name for the calling thread, so that what the
// system shows per thread (top -H, /proc/<pid>/task/*/comm, a debugger, the
// idle measurement in scripts/measure-app-idle) tells the program's threads
// apart.
//
// Does: names the calling thread; a name longer than the system keeps
// (15 bytes on Linux) is cut.
// Not: reading a name back, naming another thread. A system that cannot
// name threads leaves them as they are: a name only helps the one who looks.
//
// Implementations: platform/linux/process (pthread_setname_np),
// platform/win/process (SetThreadDescription, where Windows has it).

namespace zorvane::core::process {

// Names are short ASCII words starting "zv-" ("zv-network").
void nameThisThread(const char* name);

}  // namespace zorvane::core::process
