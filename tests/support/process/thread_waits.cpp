/*
 * Answers its questions by polling procfs through waitFor until a check holds or the timeout
 * passes. Each check parses a thread's syscall file into a number and a first argument. asleep
 * yields nothing whenever that parse fails, and such a thread never matches. waitAsleepOn scans
 * every thread of the process, waitAsleepIn reads a single thread, and waitNoThreadNamed scans the
 * threads' comm names.
 */
#include "tests/support/process/thread_waits.h"

#include <sys/syscall.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/wait_for.h"

namespace zorvane::test {

namespace {

// /proc/self/task/<tid>/syscall of a thread asleep in a system call: its
// number, then its six arguments in hex. "running" while it runs, which is
// not a wait.
struct Asleep {
  // -1 never equals a real system call number.
  long number = -1;
  std::uintptr_t firstArgument = 0;
};

std::optional<Asleep> asleep(const std::filesystem::path& task) {
  std::ifstream in(task / "syscall");
  std::string number, first;
  if (!(in >> number >> first)) return std::nullopt;
  try {
    // stol throws on "running", and the catch below turns that into no match.
    return Asleep{std::stol(number), static_cast<std::uintptr_t>(std::stoull(first, nullptr, 16))};
  } catch (const std::exception&) {
    return std::nullopt;  // "running", or a thread that ended meanwhile
  }
}

// A directory that cannot be opened yields no tasks and so false.
bool anyThread(const std::function<bool(const Asleep&)>& matches) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::optional<Asleep> call = asleep(task.path());
    if (call && matches(*call)) return true;
  }
  return false;
}

}  // namespace

bool waitAsleepOn(const void* object, std::size_t size, std::chrono::milliseconds timeout) {
  const auto begin = reinterpret_cast<std::uintptr_t>(object);
  return waitFor(
      [&] {
        return anyThread([&](const Asleep& call) {
          // A futex wait's first argument is the address of the futex word, so a word inside the
          // object's byte range places the waiter on that object.
          return call.number == SYS_futex && call.firstArgument >= begin && call.firstArgument < begin + size;
        });
      },
      timeout);
}

bool waitAsleepIn(pid_t tid, long number, std::chrono::milliseconds timeout) {
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(tid);
  return waitFor(
      [&] {
        const std::optional<Asleep> call = asleep(task);
        return call && call->number == number;
      },
      timeout);
}

bool waitNoThreadNamed(const std::string& name, std::chrono::milliseconds timeout) {
  return waitFor(
      [&] {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
          std::ifstream in(task.path() / "comm");
          std::string comm;
          // The name must equal comm exactly, and the kernel caps comm at 15 characters.
          if (std::getline(in, comm) && comm == name) return false;
        }
        // An unreadable task directory also gives true, since the loop finds no entries.
        return true;
      },
      timeout);
}

}  // namespace zorvane::test
