#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include "core/src/peer/listener_options.h"

namespace zorvane::core {

void applyListenerOptions(asio::ip::tcp::acceptor& acceptor, std::error_code& error) {
  acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
}

}  // namespace zorvane::core
