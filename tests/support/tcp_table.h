#pragma once
// Counts the kernel's TCP sockets (any state, TIME_WAIT included, listeners
// left out) with the given port at either end, from /proc/net/tcp and /proc/net/tcp6. Every closed
// connection leaves a TIME_WAIT entry for a minute, so the count shows how
// many connections a port has seen recently.

#include <cstddef>
#include <cstdint>

namespace zorvane::test {

std::size_t countTcpSockets(uint16_t port, bool establishedOnly = false);

}  // namespace zorvane::test
