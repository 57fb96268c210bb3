// Windows test program: a child that ends as it is told, for the tests of
// runChildProcess:
//   zv_win_child exit <n>   exits with n
//   zv_win_child crash      dies of an access violation, as a crashing child
//                           mode would (with the product's crash-dialog
//                           settings, so no dialog or debugger holds it)
//   zv_win_child hang       never ends by itself

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "core/src/process/child_process.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "crash") == 0) {
    zorvane::core::process::suppressCrashDialogs();
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "hang") == 0) {
    Sleep(INFINITE);
  }
  return 100;
}
