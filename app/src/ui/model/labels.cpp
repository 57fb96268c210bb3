/*
 * Turns raw snapshot values into the words and colours the window shows: MCCS input codes, switch
 * records, connector and platform strings, peer states, addresses and size limits. The functions
 * keep no state of their own beyond inputName's static name table. distinctShortIds is the one
 * others build on: monitorTitles calls it so that both unnamed titles and duplicate tags use ids
 * no two monitors share. Peer names go through peerDisplayName, which keyboardOwnerName and
 * clipboardEventText reuse, falling back to shortPeerId for a peer missing from the snapshot.
 */
#include "app/src/ui/model/labels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/theme/theme.h"

namespace zorvane::ui {
namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Called only on characters that isHexDigit accepted, so a-f and A-F both map to 10-15 through the
// lower-cased form.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string inputName(unsigned code) {
  static const char* const kNames[] = {
      nullptr,         "VGA 1",       "VGA 2",       "DVI 1",         "DVI 2",         "Composite 1",
      "Composite 2",   "S-Video 1",   "S-Video 2",   "Tuner 1",       "Tuner 2",       "Tuner 3",
      "Component 1",   "Component 2", "Component 3", "DisplayPort 1", "DisplayPort 2", "HDMI 1",
      "HDMI 2",
  };
  // Example: 0x110F masks to 0x0F, index 15, "DisplayPort 1". The table's null slot 0 is never
  // read because the range starts at 1.
  const unsigned low = code & 0xFFu;
  if (low >= 1 && low <= 18) return kNames[low];
  if (low == 0x1B) return "USB-C";
  char buffer[16];
  // Uppercase two-digit hex of the low byte, so 0x20 reads "Input 0x20"; the text is 10 characters
  // and fits the buffer.
  std::snprintf(buffer, sizeof buffer, "Input 0x%02X", low);
  return buffer;
}

std::string humanizeInputCodes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The size check comes first so every index read stays inside the text, and the character at i
    // + 4 is only looked at when one exists.
    const bool code = i + 4 <= text.size() && text[i] == '0' && text[i + 1] == 'x' && isHexDigit(text[i + 2]) &&
                      isHexDigit(text[i + 3]) && (i + 4 == text.size() || !isHexDigit(text[i + 4]));
    if (code) {
      // Example: "0x1B" gives 1 * 16 + 11 = 27, which inputName names "USB-C".
      out += inputName(static_cast<unsigned>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3])));
      i += 4;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

std::string switchStatusText(const core::MonitorSwitchStatus& status) {
  using State = core::MonitorSwitchState;
  // A switch back goes to the input the undone switch came from, so its
  // line names that input (the one the monitor ends up on, when the agent
  // read it back), not the undone switch's target. Without a known previous
  // input there was nothing to go back to, and the record's target is all
  // there is to name.
  const bool back =
      status.state == State::switchingBack || status.state == State::switchedBack || status.state == State::switchBackFailed;
  std::uint16_t named = status.toInput;
  // A fromInput of 0 means no previous input, so a switch back without one keeps toInput as the
  // name.
  if (back && status.fromInput != 0) named = status.fromInput;
  // Example: undoing a switch from 0x0F to 0x11 names 0x0F; if the agent read back 0x10, the line
  // reads "Switched to DisplayPort 2".
  if (status.state == State::switchedBack && status.finalInput) named = *status.finalInput;
  const std::string input = inputName(named);
  switch (status.state) {
    case State::idle:
      return {};
    case State::switching:
    case State::switchingBack:
      return "Switching to " + input;
    case State::switched:
    case State::switchedBack:
      return "Switched to " + input;
    // Every state not listed above reads as a failure, and the switch back's failure names the
    // input it tried to return to.
    default:
      return "Failed: " + input;
  }
}

std::string connectorLabel(const std::string& kind) {
  // The match ignores case, but an unrecognised kind comes back exactly as given.
  const std::string lower = lowerCase(kind);
  if (lower == "displayport" || lower == "dp") return "DisplayPort";
  if (lower == "hdmi") return "HDMI";
  if (lower == "usbc" || lower == "usb-c" || lower == "thunderbolt") return "USB-C";
  if (lower == "dvi") return "DVI";
  if (lower == "vga") return "VGA";
  if (lower == "internal") return "Built-in";
  if (lower.empty() || lower == "unknown") return "External";
  return kind;
}

std::string ddcStatusLabel(int state) {
  switch (state) {
    // These numbers are the ones displays_model checks: 1 as DDC active and 4 as disconnected.
    case 1: return "DDC active";
    case 2: return "No DDC";
    case 3: return "Checking";
    case 4: return "Disconnected";
    default: return "Unknown";
  }
}

const char* peerStateName(core::PeerState state) {
  switch (state) {
    case core::PeerState::Connecting: return "Connecting";
    case core::PeerState::Pairing: return "Pairing";
    case core::PeerState::Online: return "Online";
    default: return "Offline";
  }
}

ImVec4 peerStateColor(core::PeerState state) {
  const Palette& p = palette();
  switch (state) {
    case core::PeerState::Connecting:
    case core::PeerState::Pairing: return p.warning;
    case core::PeerState::Online: return p.success;
    default: return p.textMuted;
  }
}

bool anyPeerOnline(const core::AgentSnapshot& snapshot) {
  return std::any_of(snapshot.peers.begin(), snapshot.peers.end(), [](const core::PeerStatus& peer) {
    return peer.paired && peer.state == core::PeerState::Online;
  });
}

std::string platformLabel(const std::string& platform) {
  if (platform == "windows") return "Windows";
  if (platform == "macos") return "macOS";
  if (platform == "demo") return "Demo";
  // "linux" is what this program reports on Linux itself.
  if (platform == "linux" || platform == "unsupported" || platform == "headless") return "Linux";
  return platform;
}

int platformIconKind(const std::string& platform) {
  // Returns IconKind enumerators as int; Linux and every unknown platform get the laptop icon.
  if (platform == "windows") return Display;
  if (platform == "macos") return Apple;
  return Laptop;
}

std::string stripLocalSuffix(const std::string& name) {
  // Requiring more than six characters keeps a name that is exactly ".local" from turning empty.
  if (name.size() > 6 && endsWith(name, ".local")) return name.substr(0, name.size() - 6);
  return name;
}

std::map<std::string, std::string> distinctShortIds(const std::vector<std::string>& ids) {
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // Duplicates are dropped after sorting, so an identical neighbour cannot force an id to its full
  // length.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const auto commonPrefix = [](const std::string& a, const std::string& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
  };
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const std::string& id = sorted[i];
    // In sorted order the id that shares the longest start with this one is
    // a neighbour.
    std::size_t shared = 0;
    if (i > 0) shared = std::max(shared, commonPrefix(id, sorted[i - 1]));
    if (i + 1 < sorted.size()) shared = std::max(shared, commonPrefix(id, sorted[i + 1]));
    // Example: "remote-000" and "remote-001" share 9 characters, so each keeps 10 and stays whole;
    // an id sharing little with its neighbours still keeps 8.
    std::size_t keep = std::max<std::size_t>(8, shared + 1);
    // Up to the end of the character the cut would fall in.
    while (keep < id.size() && (static_cast<unsigned char>(id[keep]) & 0xC0) == 0x80) ++keep;
    // std::min leaves an id shorter than keep whole.
    out.emplace(id, id.substr(0, std::min(keep, id.size())));
  }
  return out;
}

std::string unnamedMonitorTitle(const std::string& shortId) { return "Display " + shortId; }

std::map<std::string, std::string> monitorTitles(const std::vector<MonitorNaming>& monitors) {
  std::vector<std::string> ids;
  ids.reserve(monitors.size());
  for (const MonitorNaming& m : monitors) ids.push_back(m.id);
  const std::map<std::string, std::string> shortIds = distinctShortIds(ids);
  std::map<std::string, std::string> titles;
  for (const MonitorNaming& m : monitors) {
    titles.emplace(m.id, m.name.empty() ? unnamedMonitorTitle(shortIds.at(m.id)) : m.name);
  }
  std::map<std::string, std::size_t> uses;
  // Counting runs over the finished titles, so a given name that equals another monitor's "Display
  // " title also gets tagged.
  for (const auto& [id, title] : titles) ++uses[title];
  for (auto& [id, title] : titles) {
    // Every monitor sharing the title is tagged, the first included, so none of them reads as the
    // plain name.
    if (uses[title] > 1) title += " \xC2\xB7 " + shortIds.at(id);
  }
  return titles;
}

std::vector<std::size_t> distinguishingEnds(const std::vector<std::string>& names) {
  // Only ASCII bytes can separate words, so the bytes of a multi-byte UTF-8 character never end a
  // word.
  const auto separates = [](unsigned char c) { return c < 0x80 && (std::isspace(c) != 0 || std::ispunct(c) != 0); };
  std::vector<std::size_t> ends;
  ends.reserve(names.size());
  for (const std::string& name : names) {
    std::size_t shared = 0;
    for (const std::string& other : names) {
      // Comparing by text skips the name itself and any identical copy, so two equal names do not
      // count each other.
      if (other == name) continue;
      const auto differ = std::mismatch(name.begin(), name.end(), other.begin(), other.end());
      shared = std::max(shared, static_cast<std::size_t>(differ.first - name.begin()));
    }
    // shared equal to the size means some other name starts with this whole name, and nothing at
    // this one's end tells them apart.
    if (shared == 0 || shared >= name.size()) {
      ends.push_back(0);
      continue;
    }
    // Walks back from the first differing byte to the start of its word. Example: "Dell U2720Q"
    // against "Dell U2719D" shares 8 bytes, the walk stops after the space at 5, and the end kept
    // is 11 - 5 = 6 bytes, "U2720Q".
    std::size_t word = shared;
    while (word > 0 && !separates(static_cast<unsigned char>(name[word - 1]))) --word;
    // A name of one word: from the character where it differs.
    if (word == 0) {
      // No separator came before the difference, so the kept end starts at the differing
      // character, stepped back over UTF-8 continuation bytes. Example: "Monitor1" against
      // "Monitor2" keeps 1 byte.
      word = shared;
      while (word > 0 && (static_cast<unsigned char>(name[word]) & 0xC0) == 0x80) --word;
    }
    ends.push_back(name.size() - word);
  }
  return ends;
}

std::string peerDisplayName(const core::AgentSnapshot& snapshot, const std::string& peerId) {
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (peer.peerId != peerId) continue;
    return peer.name.empty() ? shortPeerId(peerId) : stripLocalSuffix(peer.name);
  }
  return shortPeerId(peerId);
}

std::string keyboardOwnerName(const core::AgentSnapshot& snapshot) {
  const core::RouterStatus& router = snapshot.router;
  // Remote with a focus peer means this keyboard drives that peer; an empty focus falls through to
  // the controller check.
  if (router.state == core::RouterState::Remote && !router.focusPeer.empty()) {
    return peerDisplayName(snapshot, router.focusPeer);
  }
  if (!router.controlledBy.empty()) return peerDisplayName(snapshot, router.controlledBy);
  return stripLocalSuffix(snapshot.displayName);
}

std::string formatPeerAddress(std::string address) {
  // "[v6]:port" or "[v6]".
  if (!address.empty() && address.front() == '[') {
    const std::size_t close = address.find(']');
    // The port after "]" goes with the brackets, and a bracketed address stays untouched when
    // anything other than ":" follows the bracket.
    if (close != std::string::npos && (close + 1 == address.size() || address[close + 1] == ':')) {
      address = address.substr(1, close - 1);
    }
  }
  // An IPv4-mapped address, with or without a port: the dotted part. The hex
  // form ("::ffff:7f00:1") is a plain IPv6 address and stays.
  static const std::string kMapped = "::ffff:";
  if (address.size() > kMapped.size() && address.compare(0, kMapped.size(), kMapped) == 0 &&
      address.find('.', kMapped.size()) != std::string::npos) {
    address.erase(0, kMapped.size());
  }
  // "host:port" or "a.b.c.d:port": exactly one colon.
  if (std::count(address.begin(), address.end(), ':') == 1) address.erase(address.find(':'));
  return address;
}

std::string countOf(std::size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string sizeLimitText(std::uint32_t bytes) {
  // Example: 2048 gives "2 KB" and 1500 gives "1500 bytes".
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return countOf(bytes, "byte", "bytes");
}

std::string clipboardEventText(const core::AgentSnapshot& snapshot) {
  const core::ClipboardStats& stats = snapshot.clipboardStats;
  const std::string shortId = shortPeerId(stats.lastPeerId);
  // Only a short id at the very end of the text is replaced, so an event that names the peer
  // elsewhere stays as the agent wrote it.
  if (shortId.empty() || !endsWith(stats.lastEvent, shortId)) return stats.lastEvent;
  // A computer no longer paired keeps its short id.
  return stats.lastEvent.substr(0, stats.lastEvent.size() - shortId.size()) +
         peerDisplayName(snapshot, stats.lastPeerId);
}

}  // namespace zorvane::ui
