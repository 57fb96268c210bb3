#pragma once
// What procfs says about where this process's own threads wait: for a test
// that must act only once another thread has come to a blocking wait (a stop
// noticed without a notification, a read ended from outside), which a sleep
// could only guess. Each waits until the kernel shows such a thread asleep.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace zorvane::test {

// True once some thread of this process sleeps in the kernel on a word that
// lies inside [object, object + size): it waits on a condition variable or a
// mutex that is, or is part of, that object. False after timeout.
bool waitAsleepOn(const void* object, std::size_t size, std::chrono::milliseconds timeout);
template <class T>
bool waitAsleepOn(const T& object, std::chrono::milliseconds timeout) {
  return waitAsleepOn(&object, sizeof object, timeout);
}

// True once the thread tid (gettid) of this process sleeps in the kernel in
// the system call `number` (SYS_read, ...). False after timeout.
bool waitAsleepIn(pid_t tid, long number, std::chrono::milliseconds timeout);

// True once no thread of this process bears the name `name` (as the thread
// named itself): for a test whose code started a detached worker, which
// must not still run as the next test begins or the program ends. False
// after timeout.
bool waitNoThreadNamed(const std::string& name, std::chrono::milliseconds timeout);

}  // namespace zorvane::test
