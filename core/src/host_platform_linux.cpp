#if defined(_WIN32)
#error "host_platform_linux.cpp is for Linux; Windows uses host_platform_win.cpp"
#endif

#include "zorvane/core/host_platform.h"

namespace zorvane::core {

const char* hostPlatformName() { return "linux"; }

}  // namespace zorvane::core
