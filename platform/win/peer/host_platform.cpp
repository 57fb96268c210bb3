#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include "zorvane/core/host_platform.h"

namespace zorvane::core {

const char* hostPlatformName() { return "windows"; }

}  // namespace zorvane::core
