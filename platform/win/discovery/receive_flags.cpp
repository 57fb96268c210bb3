#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include "core/src/discovery/receive_flags.h"

namespace zorvane::core {

asio::socket_base::message_flags beaconReceiveFlags() { return 0; }

}  // namespace zorvane::core
