#pragma once
// The receiver's command line, read left to right:
//
//   --host <address>   the Mac (required; an address or a host name)
//   --port <n>         TCP port of the Mac's stream service (default 47805)
//   --monitor <n>      1-based monitor for the window; kept as n - 1
//   --windowed         the window is not maximised at start
//   --audio-only       no window, no video; the port defaults to 47806
//                      instead (the Mac's audio service)
//
// An explicit --port wins wherever it stands, before or after --audio-only:
// the launcher and users who name a port mean that port. A later occurrence
// of an option overwrites an earlier one. A value option takes the next
// argument whatever it is, and only when there is one. Numbers are read as
// atoi reads them (leading digits; none gives 0). Anything else is ignored.

#include <optional>
#include <string>
#include <vector>

#include <cstdint>

namespace zorvane::ravozerade {

inline constexpr uint16_t kDefaultVideoPort = 47805;
inline constexpr uint16_t kAudioOnlyPort = 47806;
inline constexpr char kUsageLine[] =
    "usage: zv-netdisplay-receiver --host <mac address> [--port 47805] [--monitor N] [--windowed]\n";

struct ReceiverOptions {
  std::string host;
  uint16_t port = kDefaultVideoPort;
  int monitorIndex = -1;  // 0-based; negative: none given
  bool windowed = false;
  bool audioOnly = false;
  bool operator==(const ReceiverOptions&) const = default;
};

// The arguments after the program name. Empty when there is none or no
// non-empty host results: the caller prints kUsageLine and exits with 1.
std::optional<ReceiverOptions> parseReceiverOptions(const std::vector<std::string>& args);

}  // namespace zorvane::ravozerade
