#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "ravozerade/src/link/silence_deadline.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <string>

namespace zorvane::ravozerade {
namespace {

// Windows sends ten keepalive probes before it gives a connection up.
constexpr long long kWindowsProbes = 10;
// The retransmission time-out in seconds (ws2ipdef.h of newer SDKs).
constexpr int kTcpMaxRt = 5;

std::string wsaFailure(const char* call) { return std::string(call) + " failed: " + std::to_string(WSAGetLastError()); }

}  // namespace

core::Status setSilenceDeadline(asio::ip::tcp::socket& socket, std::chrono::milliseconds probeAfter,
                                std::chrono::milliseconds deadline) {
  const SOCKET s = socket.native_handle();
  const long long idle = std::max<long long>(1, probeAfter.count());
  // A second early, as on every OS: the timers run a little late.
  const long long total = std::max<long long>(deadline.count() - 1000, idle + kWindowsProbes);
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(idle);
  values.keepaliveinterval = static_cast<ULONG>(std::max<long long>(1, (total - idle) / kWindowsProbes));
  DWORD returned = 0;
  if (WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) != 0) {
    return core::fail(wsaFailure("WSAIoctl SIO_KEEPALIVE_VALS"));
  }
  // Unacknowledged data: without this Windows retransmits for about 20 s
  // or more before it gives up.
  const DWORD seconds = static_cast<DWORD>(std::max<long long>(1, (total + 999) / 1000));
  if (setsockopt(s, IPPROTO_TCP, kTcpMaxRt, reinterpret_cast<const char*>(&seconds), sizeof seconds) != 0) {
    return core::fail(wsaFailure("setsockopt TCP_MAXRT"));
  }
  return core::success();
}

}  // namespace zorvane::ravozerade
