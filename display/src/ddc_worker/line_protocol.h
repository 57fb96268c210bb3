#pragma once
// The DDC worker's line protocol: the application writes one request line to
// the worker's standard input and reads exactly one reply line from its
// standard output before it writes anything else. Plain ASCII, tokens split
// at white space, strings as hex. Both ends are ours; nothing else speaks it.
//
//   ENUM                       -> OK
//   CAPS <key>                 -> OK <hex of the capabilities string>
//   READ <key> <vcp>           -> OK <current> <maximum> <1|0 momentary>
//   WRITE <key> <vcp> <value>  -> OK
//   QUIT                       -> OK, and the worker ends
//   failures                   -> ERR <code> <system error, signed 32-bit> <hex of the message>
//
// There is no sequence number: the strict alternation alone pairs a reply
// with its request, so a conversation that loses a reply is over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvane/display/ddc_status.h"

namespace zorvane::core::ddc_ipc {

// Longer lines are cut here; what follows reads as the next line.
inline constexpr std::size_t kMaxLineLength = 262144;

// <key> is the monitor's identity key, which both processes derive alike
// from the same hardware.
bool isMonitorKey(std::string_view key);

// Two lower-case digits per byte, high nibble first.
std::string toHex(std::string_view bytes);
// Either case; stops quietly at the first pair that is not two hex digits and
// ignores a final odd digit.
std::string fromHex(std::string_view hex);

// Request lines, each with its final line feed.
std::string enumRequest();
std::string capsRequest(std::string_view key);
std::string readRequest(std::string_view key, uint8_t vcpCode);
std::string writeRequest(std::string_view key, uint8_t vcpCode, uint16_t value);
std::string quitRequest();

// A request as the worker reads it. Numbers are read as unsigned; a missing
// or unreadable one counts as 0, a missing key is empty.
struct Request {
  std::string command;  // the first token, compared exactly
  std::string key;
  uint8_t vcpCode = 0;  // the low 8 bits of what was sent
  uint16_t value = 0;   // the low 16 bits
};
Request parseRequest(std::string_view line);

// Reply lines, each with its final line feed.
std::string okReply();
std::string capsReply(std::string_view capabilities);
std::string readReply(uint16_t current, uint16_t maximum, bool momentary);
std::string errorReply(const display::DdcStatus& status);

// Reading replies. A line whose first token is "OK" succeeds; anything else
// is a failure read by parseErrorReply from the tokens after the first.
display::CapabilitiesResult parseCapsReply(std::string_view line);
display::VcpResult parseReadReply(std::string_view line, uint8_t vcpCode);
display::OperationResult parseWriteReply(std::string_view line);

// The tokens after the first word of a failure reply: code (4 when missing),
// system error (0 when missing; always present in the result, keeping the 32
// bits it was sent with) and the hex message. A failure reply can never turn
// into a success: a code of 0, an unreadable code or one that no status has
// becomes 4.
display::DdcStatus parseErrorReply(std::string_view line);

}  // namespace zorvane::core::ddc_ipc
