#pragma once
// A TCP connect to the first of a host's addresses that accepts, where no
// address can hide the ones after it. A name often resolves to an address
// that swallows every packet (a dual-stack name whose IPv6 route is broken
// comes first) ahead of one that works; tried strictly one after the other
// under one deadline, the silent one would use up every attempt.
//
// So each address has its own deadline, counted from its own start, and
// the next address is started alongside when the last one started has
// neither connected nor failed after the head start (at once when it
// fails). The first to connect wins; the others are closed. When every
// address has failed, the error is that of the last to give up, a
// time-out as asio::error::timed_out.

#include <chrono>
#include <functional>
#include <system_error>
#include <vector>

#include "zorvane/core/asio.h"

namespace zorvane::ravozerade {

struct StaggeredConnectTimings {
  // From the start of one address's connect to its connection.
  std::chrono::milliseconds perAddress{4000};
  // Without an answer from the last address started, the next one starts
  // this long after it.
  std::chrono::milliseconds headStart{250};
};

// The connected socket on success; an unopened one with the error otherwise.
using StaggeredConnectDone = std::function<void(const std::error_code&, asio::ip::tcp::socket)>;

// Calls done exactly once, on the executor, never before returning. An empty
// list fails with asio::error::host_not_found.
void staggeredConnect(const asio::any_io_executor& executor, std::vector<asio::ip::tcp::endpoint> endpoints,
                      StaggeredConnectTimings timings, StaggeredConnectDone done);

}  // namespace zorvane::ravozerade
