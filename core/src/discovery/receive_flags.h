#pragma once
// The flags of a beacon receive, so that an oversized datagram is dropped
// whole on every OS instead of being read as a cut-off beacon.
//   Linux: MSG_TRUNC, so the receive reports the datagram's real length
//          (Linux would otherwise cut it silently).
//   Windows: none; the receive fails with WSAEMSGSIZE by itself.

#include "zorvane/core/asio.h"

namespace zorvane::core {

asio::socket_base::message_flags beaconReceiveFlags();

}  // namespace zorvane::core
