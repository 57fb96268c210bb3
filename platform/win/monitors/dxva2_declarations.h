#pragma once
// What mingw-w64's headers lack of the low-level monitor configuration API
// (lowlevelmonitorconfigurationapi.h, dxva2.dll), of the monitor device
// interface class and of the graphics error codes, declared from their
// documented values. The physical-monitor functions themselves
// (physicalmonitorenumerationapi.h) are in mingw-w64.

#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include <windows.h>

extern "C" {

typedef enum _MC_VCP_CODE_TYPE { MC_MOMENTARY = 0, MC_SET_PARAMETER = 1 } MC_VCP_CODE_TYPE, *LPMC_VCP_CODE_TYPE;

BOOL WINAPI GetCapabilitiesStringLength(HANDLE hMonitor, LPDWORD pdwCapabilitiesStringLengthInCharacters);
BOOL WINAPI CapabilitiesRequestAndCapabilitiesReply(HANDLE hMonitor, LPSTR pszASCIICapabilitiesString,
                                                    DWORD dwCapabilitiesStringLengthInCharacters);
BOOL WINAPI GetVCPFeatureAndVCPFeatureReply(HANDLE hMonitor, BYTE bVCPCode, LPMC_VCP_CODE_TYPE pvct,
                                            LPDWORD pdwCurrentValue, LPDWORD pdwMaximumValue);
BOOL WINAPI SetVCPFeature(HANDLE hMonitor, BYTE bVCPCode, DWORD dwNewValue);

}  // extern "C"

namespace zorvane::platform::win {

// {E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}
inline constexpr GUID kGuidDevinterfaceMonitor = {
    0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};

// ERROR_GRAPHICS_* values of winerror.h (Windows SDK).
inline constexpr DWORD kErrorGraphicsI2cNotSupported = 0xC0262580;
inline constexpr DWORD kErrorGraphicsI2cDeviceDoesNotExist = 0xC0262581;
inline constexpr DWORD kErrorGraphicsI2cErrorTransmittingData = 0xC0262582;
inline constexpr DWORD kErrorGraphicsI2cErrorReceivingData = 0xC0262583;
inline constexpr DWORD kErrorGraphicsDdcciVcpNotSupported = 0xC0262584;
inline constexpr DWORD kErrorGraphicsDdcciInvalidData = 0xC0262585;
inline constexpr DWORD kErrorGraphicsDdcciMonitorReturnedInvalidTimingStatusByte = 0xC0262586;
inline constexpr DWORD kErrorGraphicsDdcciInvalidCapabilitiesString = 0xC0262587;
inline constexpr DWORD kErrorGraphicsMcaInternalError = 0xC0262588;
inline constexpr DWORD kErrorGraphicsDdcciInvalidMessageCommand = 0xC0262589;
inline constexpr DWORD kErrorGraphicsDdcciInvalidMessageLength = 0xC026258A;
inline constexpr DWORD kErrorGraphicsDdcciInvalidMessageChecksum = 0xC026258B;
inline constexpr DWORD kErrorGraphicsInvalidPhysicalMonitorHandle = 0xC026258C;
inline constexpr DWORD kErrorGraphicsMonitorNoLongerExists = 0xC026258D;
inline constexpr DWORD kErrorGraphicsOnlyConsoleSessionSupported = 0xC02625E0;
inline constexpr DWORD kErrorGraphicsInvalidPointer = 0xC02625E4;
inline constexpr DWORD kErrorGraphicsNoMonitorsCorrespondToDisplayDevice = 0xC02625E5;

}  // namespace zorvane::platform::win
