// AddressSanitizer's settings for the test program and the programs it
// starts.
//
// intercept_tls_get_addr=0: GCC 12's sanitizer runtime (as LLVM's up to 16)
// records each thread's dynamic TLS blocks (those of modules loaded with
// dlopen, such as Mesa's driver and LLVM) by intercepting __tls_get_addr,
// and takes a block that starts 16 bytes into a page for one with the
// header glibc 2.19-2.24 put before it: it reads the two words before the
// block as its start and size. Since glibc 2.25 those words are whatever
// lies there (the allocator's own chunk header), so about one block in a
// hundred gets a range of garbage, and the leak check at exit, which scans
// every thread's blocks, dies on it ("Tracer caught signal 11") after every
// test has passed. Without the interception the blocks are ordinary heap
// blocks that the thread's own records point to, and the leak check still
// finds what they hold.

#include <cstdlib>
#include <string>

#ifdef __SANITIZE_ADDRESS__

namespace {

constexpr const char* kTlsOption = "intercept_tls_get_addr=0";

// Given to the programs the tests start, through the environment they
// inherit: the product's programs are built with the sanitizer too. A value
// the caller set for the option is left as it is.
const bool kExported = [] {
  const char* current = std::getenv("ASAN_OPTIONS");
  std::string options = current != nullptr ? current : "";
  if (options.find("intercept_tls_get_addr") != std::string::npos) return false;
  options += options.empty() ? kTlsOption : std::string(":") + kTlsOption;
  return ::setenv("ASAN_OPTIONS", options.c_str(), 1) == 0;
}();

}  // namespace

// The test program's own defaults (the sanitizer asks for them by this
// name; the environment's ASAN_OPTIONS comes on top).
extern "C" const char* __asan_default_options() { return kTlsOption; }

#endif
