#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include "core/src/peer/listener_options.h"

namespace zorvane::core {

// Nothing to set: SO_REUSEADDR here would let another socket bind the same
// port and take our connections.
void applyListenerOptions(asio::ip::tcp::acceptor&, std::error_code& error) { error.clear(); }

}  // namespace zorvane::core
