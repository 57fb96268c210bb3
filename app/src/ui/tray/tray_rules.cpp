/*
 * Builds the notification icon's texts and decisions from plain data: trayStatusText derives the
 * status line from a snapshot, utf8ToUtf16 converts it, and trayTooltip and trayMenu wrap it for
 * display, while trayMessageAction and trayCommandAction map window messages and menu ids to
 * TrayAction values. Nothing here keeps state or calls the system, so each result depends only on
 * the arguments.
 */
#include "app/src/ui/tray/tray_rules.h"

#include <cstddef>

namespace zorvane::ui {

namespace {

constexpr std::string_view kLocalSuffix = ".local";
constexpr std::size_t kShortIdLength = 8;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The name of the computer that has the keyboard.
std::string keyboardOwnerName(const core::AgentSnapshot& snapshot) {
  const std::string& focus = snapshot.router.focusPeer;
  if (!focus.empty()) {
    for (const core::PeerStatus& peer : snapshot.peers) {
      if (peer.peerId == focus && !peer.name.empty()) return peer.name;
    }
    // Reached when the focus peer is not in the list or has no name; an id shorter than eight
    // characters is kept whole.
    return focus.substr(0, kShortIdLength);
  }
  std::string_view name = snapshot.displayName;
  // A name that is only ".local" stays as it is: stripping it would leave nothing.
  if (name.size() > kLocalSuffix.size() && endsWith(name, kLocalSuffix)) {
    name.remove_suffix(kLocalSuffix.size());
  }
  return std::string(name);
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string trayStatusText(const core::AgentSnapshot& snapshot) {
  std::size_t online = 0;
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (peer.state == core::PeerState::Online) ++online;
  }
  // One Online peer among three gives "... · 1 computer connected"; zero takes the plural.
  return "Keyboard on " + keyboardOwnerName(snapshot) + " \u00B7 " + std::to_string(online) +
         (online == 1 ? " computer connected" : " computers connected");
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  // A NUL byte ends the conversion even inside the view, so "ab\0cd" gives "ab".
  while (i < n && p[i] != 0) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must lie in
    // (which rules out overlong forms, surrogates and values past U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp = 0;
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF leave length 0, so each becomes one U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // A broken sequence becomes one U+FFFD for its longest valid start (a
    // lone bad byte for one of its own), and decoding goes on after it.
    std::size_t used = 1;
    bool valid = length != 0;
    while (valid && used < length) {
      // Past the end reads as 0, which fails every range, so a sequence cut off by the end of the
      // text becomes one U+FFFD.
      const unsigned char next = i + used < n ? p[i + used] : 0;
      const bool inRange = used == 1 ? (next >= low && next <= high) : isContinuation(next);
      if (!inRange) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
      ++used;
    }
    if (!valid) {
      out.push_back(u'\uFFFD');
      // used counts the lead and the accepted bytes, so the rejecting byte is read again as a new
      // lead: E2 82 41 gives U+FFFD then "A", and E0 80 gives two U+FFFD because 0x80 is below
      // E0's low of 0xA0.
      i += used;
      continue;
    }
    // U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

std::u16string trayTooltip(std::string_view status) {
  std::u16string tip = u"Zorvane \u2014 " + utf8ToUtf16(status);
  // One unit stays for the NUL, so at most 127 units remain.
  constexpr std::size_t room = kTooltipUnits - 1;
  if (tip.size() > room) {
    tip.resize(room);
    // Half a surrogate pair is not a character; drop it rather than show a box.
    if (tip.back() >= 0xD800 && tip.back() <= 0xDBFF) tip.pop_back();
  }
  return tip;
}

std::vector<TrayMenuItem> trayMenu(std::string_view status, bool windowVisible) {
  std::vector<TrayMenuItem> items;
  items.push_back({TrayMenuKind::Header, 0, u"Zorvane", false});
  items.push_back({TrayMenuKind::Status, 0, status.empty() ? u"Zorvane running" : utf8ToUtf16(status), false});
  items.push_back({TrayMenuKind::Separator, 0, u"", false});
  items.push_back({TrayMenuKind::Command, kTrayCommandToggle, windowVisible ? u"Hide Zorvane" : u"Show Zorvane", true});
  items.push_back({TrayMenuKind::Separator, 0, u"", false});
  items.push_back({TrayMenuKind::Command, kTrayCommandQuit, u"Quit Zorvane", true});
  return items;
}

TrayAction trayMessageAction(std::uint32_t message, std::uint64_t lParam, std::uint32_t taskbarCreated) {
  if (message == kTrayShowMessage) return TrayAction::Show;
  if (message == kCloseMessage) return TrayAction::Quit;
  // Zero means no registered message and would otherwise match a message numbered 0.
  if (taskbarCreated != 0 && message == taskbarCreated) return TrayAction::Readd;
  if (message == kTrayCallbackMessage) {
    // The notification is in the low 16 bits of lParam; higher bits are ignored.
    switch (static_cast<std::uint32_t>(lParam & 0xFFFF)) {
      case kMouseRightUp:
      case kContextMenu: return TrayAction::ShowMenu;
      case kMouseLeftUp:
      case kMouseLeftDoubleClick: return TrayAction::Toggle;
      default: return TrayAction::Default;
    }
  }
  return TrayAction::Default;
}

TrayAction trayCommandAction(int command) {
  switch (command) {
    case kTrayCommandToggle: return TrayAction::Toggle;
    case kTrayCommandQuit: return TrayAction::Quit;
    // 0 (a dismissed menu) and any unknown id mean nothing to do.
    default: return TrayAction::None;
  }
}

}  // namespace zorvane::ui
