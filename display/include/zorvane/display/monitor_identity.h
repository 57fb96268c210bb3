#pragma once
// Monitor identity: a key of 16 lower-case hex digits that names a monitor
// across enumerations, replugs, processes and peers, plus the name shown to
// the user. The key comes from the EDID when it is usable and unique and falls
// back to the OS connection path otherwise; notes say how stable it is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zorvane/display/monitor_info.h"

namespace zorvane::display {

// Updates every monitor of one enumeration in place. It must see the whole
// list at once: whether an EDID identity is unique is decided across it.
// Running it again over the same list gives the same result.
void assignMonitorIdentities(std::vector<MonitorInfo>& monitors);

// Valid or checksum_mismatch status and a non-empty manufacturer id.
bool edidUsableForIdentity(const EdidInfo& edid);

// "edid|<manufacturer>|<product>|<serial number>|<serial text>".
std::string edidIdentityText(const MonitorInfo& monitor);

// FNV-1a 64 with the project's own initial value (not the usual basis), so
// keys never collide with other tools' FNV hashes of the same text.
uint64_t fnv1a64(std::string_view text);

// "%016llx".
std::string hex64(uint64_t value);

// True for OS names that say nothing about the monitor ("Generic PnP
// Monitor" and the like).
bool isGenericMonitorName(std::string_view osName);

}  // namespace zorvane::display
