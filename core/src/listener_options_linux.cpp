/*
 * Enables address reuse on a TCP acceptor on Linux; a failure is reported through error, since
 * this set_option overload does not throw.
 */
#if defined(_WIN32)
#error "listener_options_linux.cpp is for Linux; Windows uses listener_options_win.cpp"
#endif

#include "listener_options.h"

namespace zorvane::core {

void applyListenerOptions(asio::ip::tcp::acceptor& acceptor, std::error_code& error) {
  acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
}

}  // namespace zorvane::core
