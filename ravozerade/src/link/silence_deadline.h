#pragma once
// A deadline for a connected TCP socket on which nothing arrives: the OS
// probes the peer once `probeAfter` has passed without a segment from it,
// and gives the connection up at the latest `deadline` after the last one
// (pending reads and writes then fail with a time-out). Sent data left
// unacknowledged that long ends it too. The OS acts only at its probe ticks,
// and its timers for seconds-long waits run late by a fraction of a second,
// so both implementations aim a second before the deadline.
//
// This is TCP keepalive, answered by the peer's kernel, so it needs nothing
// from the peer's program: it finds a peer that vanished without closing
// (powered off, asleep, off the network), not one whose program hangs while
// its machine still answers.
//
// Linux: SO_KEEPALIVE with TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT and
// TCP_USER_TIMEOUT (probes a second apart). Windows: SIO_KEEPALIVE_VALS (its
// ten probes spread over the time after `probeAfter`) and TCP_MAXRT.

#include <chrono>

#include "zorvane/core/asio.h"
#include "zorvane/core/result.h"

namespace zorvane::ravozerade {

// The text names the OS call that failed; the socket stays usable either way.
[[nodiscard]] core::Status setSilenceDeadline(asio::ip::tcp::socket& socket, std::chrono::milliseconds probeAfter,
                                              std::chrono::milliseconds deadline);

}  // namespace zorvane::ravozerade
