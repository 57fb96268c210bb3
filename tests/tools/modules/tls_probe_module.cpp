// A module with a thread-local block of its own, for zv_tls_probe: loaded
// with dlopen, so each thread's block is allocated on its first use.

#include <cstddef>

namespace {
thread_local char block[40];
}  // namespace

extern "C" std::size_t zvTlsProbeTouch() {
  // Through the block's address, which the compiler cannot leave out: its
  // first use in a thread is what allocates it.
  char* volatile at = block;
  at[0] = 1;
  return sizeof block;
}
