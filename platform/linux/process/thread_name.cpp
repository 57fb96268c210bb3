#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include "core/src/process/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace zorvane::core::process {

void nameThisThread(const char* name) {
  // The kernel keeps 15 bytes and a terminating zero; a longer name is
  // refused whole (ERANGE), so it is cut here.
  char kept[16] = {};
  std::strncpy(kept, name, sizeof(kept) - 1);
  (void)pthread_setname_np(pthread_self(), kept);
}

}  // namespace zorvane::core::process
