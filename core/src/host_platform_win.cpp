#if !defined(_WIN32)
#error "host_platform_win.cpp is for Windows; Linux uses host_platform_linux.cpp"
#endif

#include "zorvane/core/host_platform.h"

namespace zorvane::core {

const char* hostPlatformName() { return "windows"; }

}  // namespace zorvane::core
