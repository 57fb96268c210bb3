/*
 * Builds and reads the lines of the worker protocol: request builders and parseRequest serve the
 * worker, while reply builders and the parse*Reply functions serve the application. Strings travel
 * as hex through toHex and fromHex, so a message containing spaces or line feeds stays a single
 * token. Each reply parser starts from startResult and sends any line not starting with "OK" to
 * parseErrorReply, which turns unreadable or unknown codes into transferFailed.
 */
#include "display/src/ddc_worker/line_protocol.h"

#include <locale>
#include <sstream>

#include "core/src/text/ascii.h"

namespace zorvane::core::ddc_ipc {
namespace {

using display::OperationStatus;

// Tokens and numbers exactly as standard stream extraction reads them, in the
// classic locale whatever the process's locale is.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : stream_(std::string(line)) { stream_.imbue(std::locale::classic()); }
  std::string word() {
    std::string token;
    stream_ >> token;
    return token;
  }
  unsigned long long unsignedNumber() {
    unsigned long long value = 0;
    stream_ >> value;
    // A failed extraction gives 0. The fail bit then stays set, so every later number on the same
    // line also reads 0.
    return stream_ ? value : 0;
  }
  // Whether a further token exists, and its value as a signed number (0 when
  // it is not one).
  std::optional<long long> signedNumber() {
    // Skipping white space first lets eof tell whether any token remains. A token that is not a
    // number gives 0 and leaves the stream failed. For example, "ERR x 5" yields code 0, and then
    // no system error, because the next call returns nullopt.
    stream_ >> std::ws;
    if (stream_.eof() || stream_.fail()) return std::nullopt;
    long long value = 0;
    stream_ >> value;
    return stream_ ? value : 0;
  }

 private:
  std::istringstream stream_;
};

// Only these codes pass through parseErrorReply unchanged; 0 and every other value become
// transferFailed.
bool knownFailureCode(long long code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
      return true;
    default:
      return false;
  }
}

// Works for any result type with code, message and systemError fields, so the three reply parsers
// share it.
template <class R>
void setStatus(R& result, const display::DdcStatus& status) {
  result.code = status.code;
  result.message = status.message;
  result.systemError = status.systemError;
}

template <class R>
R startResult() {
  R result;
  result.attempts = 1;
  result.durationMs = 0;
  return result;
}

}  // namespace

bool isMonitorKey(std::string_view key) {
  // Upper-case digits fail, so "ABCDEF0123456789" is rejected even though it is valid hex.
  if (key.size() != 16) return false;
  for (const char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // The cast to unsigned char keeps bytes of 0x80 and above in the range 0..255 for the table
    // index; the byte 0xC0 becomes "c0".
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  return hex;
}

std::string fromHex(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // The i + 1 bound drops a final odd digit, so "414" decodes to "A".
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = hexDigitValue(hex[i]);
    const int low = hexDigitValue(hex[i + 1]);
    // A bad pair ends decoding, and the bytes decoded so far are kept.
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<char>((high << 4) | low));
  }
  return bytes;
}

std::string enumRequest() { return "ENUM\n"; }

std::string capsRequest(std::string_view key) { return "CAPS " + std::string(key) + "\n"; }

std::string readRequest(std::string_view key, uint8_t vcpCode) {
  // The VCP code goes out in decimal; 0x60 is sent as "96". std::to_string promotes uint8_t to a
  // number rather than a character.
  return "READ " + std::string(key) + " " + std::to_string(vcpCode) + "\n";
}

std::string writeRequest(std::string_view key, uint8_t vcpCode, uint16_t value) {
  return "WRITE " + std::string(key) + " " + std::to_string(vcpCode) + " " + std::to_string(value) + "\n";
}

std::string quitRequest() { return "QUIT\n"; }

Request parseRequest(std::string_view line) {
  Tokens tokens(line);
  Request request;
  request.command = tokens.word();
  // Only these commands read a key; for ENUM, QUIT or an unknown command, any extra tokens are
  // ignored.
  if (request.command == "CAPS" || request.command == "READ" || request.command == "WRITE") {
    request.key = tokens.word();
  }
  if (request.command == "READ" || request.command == "WRITE") {
    // Masking keeps the low 8 bits, so "READ k 352" (0x160) asks for 0x60.
    request.vcpCode = static_cast<uint8_t>(tokens.unsignedNumber() & 0xFF);
  }
  if (request.command == "WRITE") request.value = static_cast<uint16_t>(tokens.unsignedNumber() & 0xFFFF);
  return request;
}

std::string okReply() { return "OK\n"; }

std::string capsReply(std::string_view capabilities) { return "OK " + toHex(capabilities) + "\n"; }

std::string readReply(uint16_t current, uint16_t maximum, bool momentary) {
  // parseReadReply treats any non-zero third number as momentary.
  return "OK " + std::to_string(current) + " " + std::to_string(maximum) + (momentary ? " 1\n" : " 0\n");
}

std::string errorReply(const display::DdcStatus& status) {
  // The code is sent as signed 32-bit, so 0xC0262584 goes out as -1071241852, which
  // parseErrorReply masks back.
  const auto systemError = static_cast<int32_t>(status.systemError.value_or(0));
  // An empty message leaves the trailing space: the token is there, empty.
  return "ERR " + std::to_string(static_cast<int32_t>(status.code)) + " " + std::to_string(systemError) + " " +
         toHex(status.message) + "\n";
}

display::DdcStatus parseErrorReply(std::string_view line) {
  Tokens tokens(line);
  (void)tokens.word();
  const std::optional<long long> code = tokens.signedNumber();
  const std::optional<long long> systemError = tokens.signedNumber();
  // A missing message token reads as empty, which decodes to an empty message.
  const std::string message = fromHex(tokens.word());
  OperationStatus status = OperationStatus::transferFailed;
  if (code && knownFailureCode(*code)) status = static_cast<OperationStatus>(*code);
  // The low 32 bits as they were sent: -1071241852 is 0xC0262584.
  const auto error = static_cast<uint32_t>(static_cast<unsigned long long>(systemError.value_or(0)) & 0xFFFFFFFFu);
  return display::makeDdcStatus(status, message, error);
}

display::CapabilitiesResult parseCapsReply(std::string_view line) {
  auto result = startResult<display::CapabilitiesResult>();
  Tokens tokens(line);
  // The match is exact. "ok" or an empty line goes to parseErrorReply; with no further tokens,
  // that yields transferFailed, system error 0 and an empty message.
  if (tokens.word() != "OK") {
    setStatus(result, parseErrorReply(line));
    return result;
  }
  result.capabilities = fromHex(tokens.word());
  return result;
}

display::VcpResult parseReadReply(std::string_view line, uint8_t vcpCode) {
  auto result = startResult<display::VcpResult>();
  result.vcpCode = vcpCode;
  Tokens tokens(line);
  if (tokens.word() != "OK") {
    setStatus(result, parseErrorReply(line));
    return result;
  }
  // Missing numbers read as 0, so a bare "OK" still succeeds, with current 0, maximum 0 and not
  // momentary.
  result.current = static_cast<uint16_t>(tokens.unsignedNumber() & 0xFFFF);
  result.maximum = static_cast<uint16_t>(tokens.unsignedNumber() & 0xFFFF);
  result.momentary = tokens.unsignedNumber() != 0;
  return result;
}

display::OperationResult parseWriteReply(std::string_view line) {
  auto result = startResult<display::OperationResult>();
  Tokens tokens(line);
  // Only the first token matters; anything after "OK" is ignored.
  if (tokens.word() != "OK") setStatus(result, parseErrorReply(line));
  return result;
}

}  // namespace zorvane::core::ddc_ipc
