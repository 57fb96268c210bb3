/*
 * Beacon reads use MSG_TRUNC, so Linux reports a datagram's full length even when cut.
 */
#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include "core/src/discovery/receive_flags.h"

#include <sys/socket.h>

namespace zorvane::core {

asio::socket_base::message_flags beaconReceiveFlags() { return MSG_TRUNC; }

}  // namespace zorvane::core
