// Test equipment for the sanitizer builds' leak check at exit: loads
// tls_probe_module and makes this thread's block of it (allocated on first
// use) land 16 bytes into a page, where GCC 12's sanitizer runtime takes it
// for a block with a glibc 2.19 header when it intercepts __tls_get_addr
// (tests/support/sanitizer_options.cpp). Ends with 0; the leak check at exit
// is what may fail. With --leak it also loses blocks of its own, which the
// leak check must report. Other builds only load the module and touch it.

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SANITIZE_ADDRESS__
// Freed blocks are handed out again at once, so the block found below is the
// one the module's thread-local block gets.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"; }
#endif

namespace {
constexpr std::size_t kBlockSize = 40;  // the module's thread-local block
constexpr int kTries = 100000;
void* kept[kTries];  // reachable until the end: no leak of this program's own
void* volatile lost = nullptr;

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--leak") == 0) {
    for (int i = 0; i < 8; ++i) {
      lost = std::malloc(1000);
      lost = nullptr;
    }
  }
  void* module = dlopen(ZV_TLS_PROBE_MODULE, RTLD_NOW);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", ZV_TLS_PROBE_MODULE, dlerror());
    return 2;
  }
  auto touch = reinterpret_cast<std::size_t (*)()>(dlsym(module, "zvTlsProbeTouch"));
  if (touch == nullptr) return 2;
  void* spot = nullptr;
  for (int i = 0; i < kTries && spot == nullptr; ++i) {
    kept[i] = std::malloc(kBlockSize);
    if (reinterpret_cast<std::uintptr_t>(kept[i]) % 4096 == 16) spot = kept[i];
  }
  if (spot == nullptr) return 3;
  for (void*& p : kept) {
    if (p == spot) p = nullptr;
  }
  const auto at = reinterpret_cast<std::uintptr_t>(spot);
  std::free(spot);
  if (touch() != kBlockSize) return 4;
  std::printf("thread-local block allocated after freeing 0x%jx\n", static_cast<std::uintmax_t>(at));
  std::fflush(stdout);  // before the leak check, which may end the program
  return 0;
}
