/*
 * Derives a display name, a serial hash and an identity key for each monitor in a list.
 * assignMonitorIdentities first counts how many monitors share each EDID identity text, so a key
 * from the EDID alone is used only when that text is unique and the serial is usable; otherwise
 * the connection path is mixed in, and without usable EDID the key comes from OS fields. Keys are
 * the 16 hex digits of fnv1a64 over a labelled text.
 */
#include "zorvane/display/monitor_identity.h"

#include <cstdio>
#include <map>

namespace zorvane::display {
namespace {

constexpr uint64_t kFnvInitial = 0x14650fb0739d0383ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

constexpr const char* kGenericNames[] = {
    "generic pnp monitor", "generic non-pnp monitor", "default monitor", "generic monitor",
    "unknown display",     "monitor",                 "display",
};

// A numeric serial other than 0 and the other excluded value counts; otherwise the text counts
// when it mixes characters, or repeats one character other than "0", space or "?": "AAAA" is
// usable, "0000" is not.
bool serialUsable(const EdidInfo& edid) {
  if (!edidUsableForIdentity(edid)) return false;
  if (edid.serialNumber != 0 && edid.serialNumber != 0x01010101u) return true;
  const std::string& text = edid.serialText;
  if (text.empty()) return false;
  if (text.find_first_not_of(text[0]) != std::string::npos) return true;
  // One character repeated: placeholders such as "000000" or "????" say
  // nothing about the unit.
  return text[0] != '0' && text[0] != ' ' && text[0] != '?';
}

// Prefers the EDID name, then a non-generic OS name, then the maker and product code, e.g. "ABC
// monitor (product 0x1234)".
std::string displayNameFor(const MonitorInfo& m) {
  if (!m.edid.monitorName.empty()) return m.edid.monitorName;
  if (!isGenericMonitorName(m.osName)) return m.osName;
  const std::string& maker = !m.edid.manufacturerId.empty() ? m.edid.manufacturerId : m.manufacturer;
  if (!maker.empty()) {
    const unsigned product = m.edid.productCode != 0 ? m.edid.productCode : m.productCode;
    char text[64];
    std::snprintf(text, sizeof text, "%s monitor (product 0x%04X)", maker.c_str(), product);
    return text;
  }
  return "Unknown monitor";
}

}  // namespace

// Usable when the EDID passed the header check, even with a bad checksum, and gave a valid
// manufacturer ID.
bool edidUsableForIdentity(const EdidInfo& edid) {
  return (edid.status == EdidStatus::valid || edid.status == EdidStatus::checksumMismatch) &&
         !edid.manufacturerId.empty();
}

std::string edidIdentityText(const MonitorInfo& monitor) {
  const EdidInfo& e = monitor.edid;
  return "edid|" + e.manufacturerId + "|" + std::to_string(e.productCode) + "|" +
         std::to_string(e.serialNumber) + "|" + e.serialText;
}

uint64_t fnv1a64(std::string_view text) {
  uint64_t hash = kFnvInitial;
  for (char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Lowercases ASCII and trims trailing spaces only, so a name with leading spaces never matches the
// list.
bool isGenericMonitorName(std::string_view osName) {
  if (osName.empty()) return true;
  std::string lower;
  lower.reserve(osName.size());
  for (char c : osName) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  const auto last = lower.find_last_not_of(' ');
  lower.erase(last == std::string::npos ? 0 : last + 1);
  if (lower.empty()) return true;
  for (const char* generic : kGenericNames) {
    if (lower == generic) return true;
  }
  return false;
}

void assignMonitorIdentities(std::vector<MonitorInfo>& monitors) {
  std::map<std::string, int> identityCount;
  for (const MonitorInfo& m : monitors) {
    // Counted before any key is made, so the second pass knows whether each EDID text is shared.
    if (edidUsableForIdentity(m.edid)) ++identityCount[edidIdentityText(m)];
  }

  for (MonitorInfo& m : monitors) {
    m.identityNotes.clear();
    const bool usable = edidUsableForIdentity(m.edid);
    if (usable) {
      m.manufacturer = m.edid.manufacturerId;
      m.productCode = m.edid.productCode;
    }
    m.displayName = displayNameFor(m);

    m.serialUsable = serialUsable(m.edid);
    if (m.serialUsable) {
      // The first 12 of 16 hex digits, hashed over the serial fields only.
      m.serialHash =
          hex64(fnv1a64("serial|" + std::to_string(m.edid.serialNumber) + "|" + m.edid.serialText))
              .substr(0, 12);
    } else {
      m.serialHash.clear();
    }

    if (usable) {
      const std::string text = edidIdentityText(m);
      const int count = identityCount[text];
      if (m.serialUsable && count == 1) {
        m.identityKind = IdentityKind::edid;
        m.identityKey = hex64(fnv1a64(text));
      } else {
        // The connection path is this computer's own, so such a key does not
        // match the same monitor seen from another computer.
        m.identityKind = IdentityKind::edidAndPath;
        m.identityKey = hex64(fnv1a64(text + "|path|" + m.connectionPath));
        if (!m.serialUsable) {
          m.identityNotes.push_back(
              "EDID has no usable serial; identity includes the connection path and may change if "
              "the cable is moved to another port");
        }
        if (count != 1) {
          m.identityNotes.push_back(
              "Another connected monitor reports the same EDID identity; disambiguated by "
              "connection path");
        }
      }
      if (m.edid.status == EdidStatus::checksumMismatch) {
        m.identityNotes.push_back("EDID checksum mismatch; identity fields may be unreliable");
      }
    } else {
      // Without usable EDID the key hashes backend, path, OS name, manufacturer and product code,
      // using whatever manufacturer the monitor already held.
      m.identityKind = IdentityKind::connectionPath;
      m.identityKey = hex64(fnv1a64("noedid|" + m.backend + "|" + m.connectionPath + "|" + m.osName +
                                    "|" + m.manufacturer + "|" + std::to_string(m.productCode)));
      m.identityNotes.push_back(std::string("EDID ") + edidStatusName(m.edid.status) +
                                "; identity is based on the OS connection path and may change "
                                "after replug or reboot");
    }
  }
}

}  // namespace zorvane::display
