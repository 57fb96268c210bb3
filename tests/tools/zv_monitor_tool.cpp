// Test program: the Windows monitor backend over this OS's monitor port (the
// simulated monitors of ZV_SIM_MONITORS on Linux), driven one command per
// line on standard input, so tests can make monitor calls from another
// process. Replies, one line each:
//   enum                        -> "monitors <n>" then "monitor <i> <id> <identity key> <ddc 0|1>" per monitor
//   read <i> <code>             -> "read <code> <current> <maximum> <momentary 0|1>" or "error <status> <message>"
//   write <i> <code> <value>    -> "ok" or "error <status> <message>"
//   caps <i>                    -> "caps <string>" or "error <status> <message>"
//   quit                        -> exits 0
// <i> is the position in the last enumeration; numbers may be decimal or 0x hex.

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "display/src/backends/windows_monitor_backend.h"

namespace {

unsigned long number(const std::string& text) { return std::stoul(text, nullptr, 0); }

template <class R>
void printError(const R& r) {
  std::cout << "error " << static_cast<int>(r.code) << " " << r.message << std::endl;
}

}  // namespace

int main() {
  using namespace zorvane::display;
  std::unique_ptr<IMonitorBackend> backend = windows::makeWindowsMonitorBackend();
  std::vector<MonitorInfo> monitors;
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    try {
      if (command == "quit") return 0;
      if (command == "enum") {
        monitors = backend->enumerateMonitors();
        std::cout << "monitors " << monitors.size() << std::endl;
        for (std::size_t i = 0; i < monitors.size(); ++i) {
          std::cout << "monitor " << i << " " << monitors[i].id << " " << monitors[i].identityKey << " "
                    << (monitors[i].ddcChannel ? 1 : 0) << std::endl;
        }
        continue;
      }
      std::string index;
      in >> index;
      const std::size_t i = number(index);
      if (i >= monitors.size()) {
        std::cout << "error 9 no such monitor" << std::endl;
        continue;
      }
      if (command == "read") {
        std::string code;
        in >> code;
        VcpResult r = backend->readVcp(monitors[i], static_cast<uint8_t>(number(code)));
        if (r.code != OperationStatus::ok) {
          printError(r);
        } else {
          std::cout << "read " << static_cast<int>(r.vcpCode) << " " << r.current << " " << r.maximum << " "
                    << (r.momentary ? 1 : 0) << std::endl;
        }
      } else if (command == "write") {
        std::string code;
        std::string value;
        in >> code >> value;
        OperationResult r =
            backend->writeVcp(monitors[i], static_cast<uint8_t>(number(code)), static_cast<uint16_t>(number(value)));
        if (r.code != OperationStatus::ok) {
          printError(r);
        } else {
          std::cout << "ok" << std::endl;
        }
      } else if (command == "caps") {
        CapabilitiesResult r = backend->readCapabilitiesString(monitors[i]);
        if (r.code != OperationStatus::ok) {
          printError(r);
        } else {
          std::cout << "caps " << r.capabilities << std::endl;
        }
      } else {
        std::cout << "error 9 unknown command" << std::endl;
      }
    } catch (const std::exception&) {
      std::cout << "error 9 bad number" << std::endl;
    }
  }
  return 0;
}
