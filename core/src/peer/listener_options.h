#pragma once
// OS-specific options of the peer link's listening socket.
//   Linux: SO_REUSEADDR, so a quick restart can bind while old connections
//          of the previous run sit in TIME_WAIT.
//   Windows: nothing; there SO_REUSEADDR would let another program take the
//          port away from us.

#include "zorvane/core/asio.h"

#include <system_error>

namespace zorvane::core {

// Called between open and bind. Errors are ignored by the caller: the bind
// that follows reports what matters.
void applyListenerOptions(asio::ip::tcp::acceptor& acceptor, std::error_code& error);

}  // namespace zorvane::core
