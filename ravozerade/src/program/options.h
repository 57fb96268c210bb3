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
// argument whatever it is.
//
// A port is decimal digits only, 1 to 65535: anything else would connect
// somewhere nobody asked for (the low 16 bits of a longer number, port 0
// for text) and retry there for ever. The monitor number is read as atoi
// reads it (leading digits; none gives 0), and 0, a negative number or text
// counts as no monitor given: the desktop program passes what a peer
// announced, and a monitor that is not there only means the default one.
// An argument that is not an option, or a value option standing last, is a
// mistake too; the program then says what was wrong above the usage line
// and exits with 1, as it does without a host.

#include <string>
#include <vector>

#include <cstdint>

#include "zorvane/core/result.h"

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

// The arguments after the program name. On failure the caller prints the
// failure's text (what was wrong, as one line; empty when there is no
// argument at all or no non-empty host results) and kUsageLine, and exits
// with 1.
core::Result<ReceiverOptions> parseReceiverOptions(const std::vector<std::string>& args);

}  // namespace zorvane::ravozerade
