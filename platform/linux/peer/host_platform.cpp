/*
 * Reports the build's platform name as the fixed string "linux".
 */
#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include "zorvane/core/host_platform.h"

namespace zorvane::core {

const char* hostPlatformName() { return "linux"; }

}  // namespace zorvane::core
