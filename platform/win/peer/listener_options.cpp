#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include "core/src/peer/listener_options.h"

namespace zorvane::core {
namespace {

class SystemListenerOptions final : public IListenerOptions {
 public:
  // Nothing to set: SO_REUSEADDR here would let another socket bind the same
  // port and take our connections.
  void apply(asio::ip::tcp::acceptor&, std::error_code& error) override { error.clear(); }
};

}  // namespace

std::unique_ptr<IListenerOptions> makeListenerOptions() { return std::make_unique<SystemListenerOptions>(); }

}  // namespace zorvane::core
