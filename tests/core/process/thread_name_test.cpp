// The thread-name port on Linux: the name the system shows for the thread.

#include "core/src/process/thread_name.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace zorvane::core::process {
namespace {

std::string shownName(long tid) {
  std::string name = test::readText("/proc/self/task/" + std::to_string(tid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

TEST(ThreadName, TheSystemShowsTheNameCutToWhatItKeeps) {
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"zv-network", "zv-network"},
      // Linux keeps 15 bytes: a longer name is cut, not refused.
      {"zv-a-much-longer-name", "zv-a-much-longe"},
  };
  for (const auto& c : cases) {
    std::string shown;
    std::thread([&] {
      nameThisThread(c.given);
      shown = shownName(static_cast<long>(::syscall(SYS_gettid)));
    }).join();
    EXPECT_EQ(shown, c.shown) << c.given;
  }
}

}  // namespace
}  // namespace zorvane::core::process
