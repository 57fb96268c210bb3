/*
 * Reads both kernel TCP tables line by line and counts the entries whose local or remote port is
 * the given one, skipping listeners and, on request, anything that is not established.
 */
#include "support/tcp_table.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zorvane::test {

std::size_t countTcpSockets(uint16_t port, bool establishedOnly) {
  std::size_t count = 0;
  // A table that cannot be opened yields no lines and adds nothing.
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      auto portOf = [](const std::string& endpoint) -> long {
        const std::size_t colon = endpoint.rfind(':');
        // The port is the hexadecimal part after the last colon: "0100007F:BB8B" gives 0xBB8B =
        // 48011. An endpoint without a colon gives -1, which matches no port.
        return colon == std::string::npos ? -1 : std::stol(endpoint.substr(colon + 1), nullptr, 16);
      };
      if (portOf(local) != port && portOf(remote) != port) continue;
      if (state == "0A") continue;  // the listening socket itself
      // State "01" is ESTABLISHED in the kernel's table.
      if (establishedOnly && state != "01") continue;
      ++count;
    }
  }
  return count;
}

}  // namespace zorvane::test
