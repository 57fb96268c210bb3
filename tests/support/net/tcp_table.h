#pragma once
// Counts the kernel's TCP sockets (any state, TIME_WAIT included, listeners
// left out) between two IPv4 loopback endpoints (127.0.0.1, also in its
// IPv4-mapped form) with the given port at either end, from /proc/net/tcp and
// /proc/net/tcp6. Every closed connection leaves a TIME_WAIT entry for a
// minute, so the count shows how many connections a port has seen recently.
//
// Only loopback IPv4 counts: a socket of another process on [::1] may share
// the port number with a listener on 127.0.0.1, but never one on 127.0.0.1.

#include <cstddef>
#include <cstdint>

namespace zorvane::test {

std::size_t countTcpSockets(uint16_t port, bool establishedOnly = false);

}  // namespace zorvane::test
