#pragma once
// OS-specific options of the peer link's listening socket, a port the
// manager is given at creation (makeListenerOptions).
//   Linux: SO_REUSEADDR, so a quick restart can bind while old connections
//          of the previous run sit in TIME_WAIT.
//   Windows: nothing; there SO_REUSEADDR would let another program take the
//          port away from us.

#include "zorvane/core/asio.h"

#include <memory>
#include <system_error>

namespace zorvane::core {

class IListenerOptions {
 public:
  virtual ~IListenerOptions() = default;
  // Called between open and bind. Errors are ignored by the caller: the bind
  // that follows reports what matters.
  virtual void apply(asio::ip::tcp::acceptor& acceptor, std::error_code& error) = 0;
};

// platform/<os>/peer/listener_options.cpp
std::unique_ptr<IListenerOptions> makeListenerOptions();

}  // namespace zorvane::core
