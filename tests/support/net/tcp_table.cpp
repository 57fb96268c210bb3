/*
 * Scans both kernel TCP tables row by row. A socket counts when its local or remote port is the
 * given one and both its ends are loopback IPv4; listeners are skipped, and on request every state
 * but established. A table that cannot be opened adds nothing.
 */
#include "tests/support/net/tcp_table.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zorvane::test {
namespace {

// 127.0.0.1 as /proc/net/tcp writes it (in memory order), and its
// IPv4-mapped form as /proc/net/tcp6 does.
constexpr const char* kLoopback4 = "0100007F";
constexpr const char* kMappedLoopback4 = "0000000000000000FFFF00000100007F";

struct Endpoint {
  std::string address;
  long port = -1;
};

// Splits "address:port" at the last colon, reading the port as hex: "0100007F:1F90" gives port
// 8080. Text without a colon gives port -1, which matches no port.
Endpoint parseEndpoint(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return {};
  return {text.substr(0, colon), std::stol(text.substr(colon + 1), nullptr, 16)};
}

}  // namespace

std::size_t countTcpSockets(uint16_t port, bool establishedOnly) {
  std::size_t count = 0;
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, localText, remoteText, state;
      fields >> slot >> localText >> remoteText >> state;
      const Endpoint local = parseEndpoint(localText);
      const Endpoint remote = parseEndpoint(remoteText);
      if (local.port != port && remote.port != port) continue;
      auto loopback = [](const Endpoint& e) { return e.address == kLoopback4 || e.address == kMappedLoopback4; };
      if (!loopback(local) || !loopback(remote)) continue;
      // In the kernel's hex state codes, 0A is LISTEN and 01 is ESTABLISHED.
      if (state == "0A") continue;  // the listening socket itself
      if (establishedOnly && state != "01") continue;
      ++count;
    }
  }
  return count;
}

}  // namespace zorvane::test
