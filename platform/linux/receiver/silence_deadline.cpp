#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "ravozerade/src/link/silence_deadline.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zorvane::ravozerade {
namespace {

long wholeSeconds(std::chrono::milliseconds value) { return static_cast<long>((value.count() + 999) / 1000); }

}  // namespace

core::Status setSilenceDeadline(asio::ip::tcp::socket& socket, std::chrono::milliseconds probeAfter,
                                std::chrono::milliseconds deadline) {
  const int fd = socket.native_handle();
  const long idle = std::max<long>(1, wholeSeconds(probeAfter));
  // With TCP_USER_TIMEOUT set the kernel ends the connection at the first
  // probe tick at or past it (whatever the count); the ticks fall on whole
  // seconds after the last segment heard, so one of them is the give-up
  // time itself, a second before the deadline.
  const long giveUp = std::max(wholeSeconds(deadline) - 1, idle + 1);
  const long interval = 1;
  const long count = giveUp - idle + 1;
  const unsigned int userTimeoutMs = static_cast<unsigned int>(giveUp * 1000);
  struct Option {
    int level;
    int name;
    int value;
    const char* text;
  };
  const Option options[] = {
      {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
      {IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(idle), "TCP_KEEPIDLE"},
      {IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(interval), "TCP_KEEPINTVL"},
      {IPPROTO_TCP, TCP_KEEPCNT, static_cast<int>(count), "TCP_KEEPCNT"},
      {IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(userTimeoutMs), "TCP_USER_TIMEOUT"},
  };
  for (const Option& option : options) {
    if (setsockopt(fd, option.level, option.name, &option.value, sizeof option.value) != 0) {
      return core::fail(std::string("setsockopt ") + option.text + " failed: " + std::strerror(errno));
    }
  }
  return core::success();
}

}  // namespace zorvane::ravozerade
