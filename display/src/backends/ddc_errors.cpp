// How failed dxva2 calls become statuses. The graphics error codes name the
// DDC/CI failure precisely (no channel, nobody answering, bad checksum, ...),
// and the status code says what the caller can do about it: only code 4 is
// worth a retry, code 6 asks for a new enumeration.

#include <array>
#include <string>
#include <string_view>

#include "display/src/backends/windows_monitor_backend.h"

namespace zorvane::display::windows {
namespace {

// One row of the table: the OS error code, matched exactly; the name that follows
// "ERROR_GRAPHICS_" in the message; the status the caller acts on; and a short cause that is
// written after the name.
struct GraphicsError {
  uint32_t systemError;
  std::string_view name;
  OperationStatus code;
  std::string_view text;
};

// The values are those of the ERROR_GRAPHICS_* constants of the same names.
constexpr std::array<GraphicsError, 17> kGraphicsErrors{{
    {0xC0262580, "I2C_NOT_SUPPORTED", OperationStatus::noDdcChannel,
     "the display driver/connection offers no I2C/DDC channel"},
    {0xC0262581, "I2C_DEVICE_DOES_NOT_EXIST", OperationStatus::noDdcChannel,
     "no DDC/CI device answered; DDC/CI may be disabled in the monitor menu, or a dock/adapter blocks it"},
    {0xC0262582, "I2C_ERROR_TRANSMITTING_DATA", OperationStatus::transferFailed, "I2C write failed"},
    {0xC0262583, "I2C_ERROR_RECEIVING_DATA", OperationStatus::transferFailed, "I2C read failed"},
    {0xC0262584, "DDCCI_VCP_NOT_SUPPORTED", OperationStatus::vcpUnsupported,
     "monitor reports this VCP code as unsupported"},
    {0xC0262585, "DDCCI_INVALID_DATA", OperationStatus::transferFailed, "monitor returned invalid data"},
    {0xC0262586, "DDCCI_MONITOR_RETURNED_INVALID_TIMING_STATUS_BYTE", OperationStatus::transferFailed,
     "invalid timing status byte"},
    {0xC0262587, "DDCCI_INVALID_CAPABILITIES_STRING", OperationStatus::transferFailed,
     "capabilities string was malformed"},
    {0xC0262588, "MCA_INTERNAL_ERROR", OperationStatus::transferFailed,
     "monitor configuration API internal error"},
    {0xC0262589, "DDCCI_INVALID_MESSAGE_COMMAND", OperationStatus::transferFailed,
     "invalid DDC/CI reply command"},
    {0xC026258A, "DDCCI_INVALID_MESSAGE_LENGTH", OperationStatus::transferFailed,
     "invalid DDC/CI reply length"},
    {0xC026258B, "DDCCI_INVALID_MESSAGE_CHECKSUM", OperationStatus::transferFailed,
     "DDC/CI reply checksum error (often a dock, long cable or adapter)"},
    {0xC026258C, "INVALID_PHYSICAL_MONITOR_HANDLE", OperationStatus::staleMonitor,
     "monitor handle is no longer valid; re-enumerate"},
    {0xC026258D, "MONITOR_NO_LONGER_EXISTS", OperationStatus::staleMonitor, "monitor was disconnected"},
    {0xC02625E0, "ONLY_CONSOLE_SESSION_SUPPORTED", OperationStatus::unavailableInSession,
     "DDC/CI is unavailable in Remote Desktop sessions; run locally"},
    {0xC02625E4, "INVALID_POINTER", OperationStatus::invalidRequest, "invalid pointer passed to the API"},
    {0xC02625E5, "NO_MONITORS_CORRESPOND_TO_DISPLAY_DEVICE", OperationStatus::noDdcChannel,
     "no physical monitor behind this display device"},
}};

}  // namespace

// Scans the 17 rows for an exact code match and builds "apiName: ERROR_GRAPHICS_name — text". For
// example, SetVCPFeature failing with the row named MONITOR_NO_LONGER_EXISTS gives staleMonitor
// and "SetVCPFeature: ERROR_GRAPHICS_MONITOR_NO_LONGER_EXISTS — monitor was disconnected". The raw
// code is passed on in every case, and the port is asked for text only when no row matches.
DdcStatus ddcErrorStatus(IMonitorPort& port, uint32_t systemError, std::string_view apiName) {
  for (const GraphicsError& e : kGraphicsErrors) {
    if (e.systemError != systemError) continue;
    std::string message(apiName);
    message += ": ERROR_GRAPHICS_";
    message += e.name;
    message += " \u2014 ";
    message += e.text;
    return makeDdcStatus(e.code, std::move(message), systemError);
  }
  // Any code outside the table, including ordinary Win32 codes, becomes transferFailed with the
  // system's own text. It is never reported as a stale handle or a missing channel.
  std::string message(apiName);
  message += ": ";
  message += win32ErrorText(port, systemError);
  return makeDdcStatus(OperationStatus::transferFailed, std::move(message), systemError);
}

// Prefers the port's text; a missing or empty text falls back to "Win32 error " plus the decimal
// code, e.g. "Win32 error 5". Trailing line breaks and spaces are stripped so the text fits on one
// line after "apiName: " or "failed: ". For example, "Access is denied.\r\n" becomes "Access is
// denied.", and a text made only of such characters ends up empty.
std::string win32ErrorText(IMonitorPort& port, uint32_t systemError) {
  std::optional<std::string> text = port.systemErrorText(systemError);
  std::string result = text && !text->empty() ? std::move(*text) : "Win32 error " + std::to_string(systemError);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  return result;
}

}  // namespace zorvane::display::windows
