/*
 * Turns the argument list into ReceiverOptions in one left-to-right pass. Two helpers do the
 * reading: leadingInt reads the monitor number and portNumber checks the port. The checks that
 * depend on the whole line, the audio-only port default and the required host, run after the loop.
 */
#include "ravozerade/src/program/options.h"

#include <climits>
#include <optional>

#include "core/src/text/ascii.h"

namespace zorvane::ravozerade {
namespace {

// atoi's reading (white space, one sign, leading digits), held within int
// instead of overflowing: a monitor number that large is simply no monitor.
int leadingInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && core::isAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at INT_MAX + 1 keeps the sum from overflowing and still lets "-2147483648" give
    // INT_MIN; "99999999999" gives INT_MAX.
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;  // saturate
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Decimal digits and nothing else, 1 to 65535.
std::optional<uint16_t> portNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(ch - '0');
    // Stopping as soon as the value passes 65535 keeps long digit strings from overflowing:
    // "65536" fails here, and "0" or "000" fails below.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

core::Result<ReceiverOptions> parseReceiverOptions(const std::vector<std::string>& args) {
  if (args.empty()) return core::fail("");
  ReceiverOptions options;
  bool portGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--host" || arg == "--port" || arg == "--monitor";
    // Checked before the value is taken, so args[++i] never reads past the end.
    if (takesValue && i + 1 == args.size()) return core::fail(arg + " needs a value");
    if (arg == "--host") {
      options.host = args[++i];
    } else if (arg == "--port") {
      const std::string& value = args[++i];
      const std::optional<uint16_t> port = portNumber(value);
      if (!port) return core::fail("--port \"" + value + "\" is not a port (1-65535)");
      options.port = *port;
      portGiven = true;
    } else if (arg == "--monitor") {
      const int number = leadingInt(args[++i]);
      // Example: "2" gives index 1; "0", "-3" and "abc" give -1.
      options.monitorIndex = number > 0 ? number - 1 : -1;
    } else if (arg == "--windowed") {
      options.windowed = true;
    } else if (arg == "--audio-only") {
      options.audioOnly = true;
    } else {
      return core::fail("unknown option \"" + arg + "\"");
    }
  }
  // Decided after the loop, once portGiven reflects the whole line, so the order of --port and
  // --audio-only does not matter.
  if (options.audioOnly && !portGiven) options.port = kAudioOnlyPort;
  if (options.host.empty()) return core::fail("");
  return options;
}

}  // namespace zorvane::ravozerade
