/*
 * Sets SO_REUSEADDR on the peer listener so it can bind a port still held by connections in
 * TIME_WAIT; a failure comes back through error.
 */
#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include "core/src/peer/listener_options.h"

namespace zorvane::core {
namespace {

class SystemListenerOptions final : public IListenerOptions {
 public:
  void apply(asio::ip::tcp::acceptor& acceptor, std::error_code& error) override {
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  }
};

}  // namespace

std::unique_ptr<IListenerOptions> makeListenerOptions() { return std::make_unique<SystemListenerOptions>(); }

}  // namespace zorvane::core
