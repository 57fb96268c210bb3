// Windows test program: a parent that starts children as ZorvaneApp starts
// its receivers (through the receiver port, platform/win/ui), then waits to
// be ended from outside, as a crash or Task Manager ends the program:
//   zv_win_receiver_parent <program> <count>
// starts <program> hang <count> times, writes "started <count>" on a line
// of its standard output and never ends by itself; "failed <error>" and exit
// code 2 when a start fails.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/src/ui/receivers/receiver_process_port.h"

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::unique_ptr<zorvane::ui::IReceiverProcessPort> port = zorvane::ui::makeReceiverProcessPort();
  std::vector<std::unique_ptr<zorvane::ui::IReceiverChild>> children;
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    std::uint32_t error = 0;
    std::unique_ptr<zorvane::ui::IReceiverChild> child = port->start(argv[1], {"hang"}, error);
    if (!child) {
      std::printf("failed %u\n", static_cast<unsigned>(error));
      std::fflush(stdout);
      return 2;
    }
    children.push_back(std::move(child));
  }
  std::printf("started %d\n", count);
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
