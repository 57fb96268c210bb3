#include "ravozerade/src/program/options.h"

#include <climits>

#include "core/src/text/ascii.h"
#include "core/src/text/numbers.h"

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
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;  // saturate
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

std::optional<ReceiverOptions> parseReceiverOptions(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  ReceiverOptions options;
  bool portGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--host" && hasValue) {
      options.host = args[++i];
    } else if (arg == "--port" && hasValue) {
      options.port = core::portFromText(args[++i]);
      portGiven = true;
    } else if (arg == "--monitor" && hasValue) {
      const int number = leadingInt(args[++i]);
      options.monitorIndex = number > 0 ? number - 1 : -1;
    } else if (arg == "--windowed") {
      options.windowed = true;
    } else if (arg == "--audio-only") {
      options.audioOnly = true;
    }
  }
  if (options.audioOnly && !portGiven) options.port = kAudioOnlyPort;
  if (options.host.empty()) return std::nullopt;
  return options;
}

}  // namespace zorvane::ravozerade
