// Stands in for zv-netdisplay-receiver in the launcher's tests: tests place it
// (a symbolic link to it) under the receiver's file name in a folder of their
// own, and read back what each start received.
//
// On start it writes, beside the name it was started as (argv[0]):
//   <argv0>.<pid>.args   its arguments after the program name, each ended by
//                        a NUL byte
//   <argv0>.log          one appended line "<pid> <n>", n being how many pids
//                        of earlier lines still exist as processes (running or
//                        not yet reaped) at this moment
// Then it exits with the code written in <argv0>.exit when that file exists,
// else waits to be killed (and leaves by itself after 120 s, so a broken test
// leaves nothing behind for long).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 1) return 2;
  const std::string self = argv[0];
  const long pid = static_cast<long>(::getpid());

  int others = 0;
  {
    std::ifstream log(self + ".log");
    long earlier = 0;
    int count = 0;
    while (log >> earlier >> count) {
      if (::kill(static_cast<pid_t>(earlier), 0) == 0) ++others;
    }
  }
  {
    std::ofstream args(self + "." + std::to_string(pid) + ".args", std::ios::binary);
    for (int i = 1; i < argc; ++i) {
      args << argv[i];
      args.put('\0');
    }
  }
  {
    std::ofstream log(self + ".log", std::ios::app);
    log << pid << ' ' << others << '\n';
  }

  std::ifstream exitFile(self + ".exit");
  int code = 0;
  if (exitFile >> code) return code;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return 0;
}
