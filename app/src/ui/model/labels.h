#pragma once
// The words and colours the window shows for ids, states and codes of the
// agent's snapshot. None of them fails: an unknown value gets a neutral
// fallback.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imgui.h"
#include "zorvane/core/agent_snapshot.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::ui {

// UI name of an MCCS input source ("HDMI 1"); only the low 8 bits count,
// others are "Input 0xNN".
std::string inputName(unsigned code);
// The text with every "0x" + exactly two hex digits written as inputName of
// that value ("0x0F" becomes "DisplayPort 1"; "0X0F" and "0x10F" stay).
std::string humanizeInputCodes(const std::string& text);

// The line of the last user switch: "Switching to ", "Switched to " or
// "Failed: " + the input it goes to (for a switch back, the one it goes
// back to: the undone switch's previous input, or the input the monitor
// ended on when the agent read it back); empty when nothing is recorded.
std::string switchStatusText(const core::MonitorSwitchStatus& status);

std::string connectorLabel(const std::string& kind);
std::string ddcStatusLabel(int state);

// core has a peerStateName of its own that argument lookup also finds: call
// these as ui::peerStateName.
const char* peerStateName(core::PeerState state);
ImVec4 peerStateColor(core::PeerState state);
// Some peer of the snapshot is paired and Online.
bool anyPeerOnline(const core::AgentSnapshot& snapshot);

std::string platformLabel(const std::string& platform);
int platformIconKind(const std::string& platform);  // an IconKind

std::string stripLocalSuffix(const std::string& name);
using core::shortPeerId;
// Each id of a set shortened as shortPeerId does, but kept long enough that
// no two different ids of the set read the same ("remote-000" and
// "remote-001" stay whole instead of both reading "remote-0"): each is cut
// after the first character where it differs from every other id, and never
// shorter than 8 characters; cuts fall between whole UTF-8 characters.
// Keyed by id; duplicates in ids count once.
std::map<std::string, std::string> distinctShortIds(const std::vector<std::string>& ids);
// A monitor to be titled: its id and the name it was given (empty when it
// has none).
struct MonitorNaming {
  std::string id;
  std::string name;
};
// What a monitor nobody named is called: "Display " + its short id.
std::string unnamedMonitorTitle(const std::string& shortId);
// Titles of monitors shown together, keyed by id: each its name, or
// "Display " + its short id (distinctShortIds over the set) when it has
// none. Where two or more would read the same (every monitor whose EDID
// names nothing is "Unknown monitor"), each is followed by " · " + its short
// id, which no other of the set shares. Duplicate ids count once.
std::map<std::string, std::string> monitorTitles(const std::vector<MonitorNaming>& monitors);
// Names shown together (the options of one list) that a cut at their end
// could make read the same: for each, in order, the bytes at its end that
// tell it from the others, from the start of the word (a run between
// spaces and ASCII punctuation; in a name of one word, the character)
// where it first differs from the name that shares the longest start with
// it; 0 for a name that shares no start with another, or that another
// holds whole at its start. A place that
// shortens the name keeps them (ellipsizeKeepingEnd).
std::vector<std::size_t> distinguishingEnds(const std::vector<std::string>& names);
// The peer's name without ".local", or the short id when it has none or is
// not in the snapshot.
std::string peerDisplayName(const core::AgentSnapshot& snapshot, const std::string& peerId);
// Who has the keyboard: the controlled peer, the controlling peer, or this
// computer.
std::string keyboardOwnerName(const core::AgentSnapshot& snapshot);
// The bare address of a peer address that may carry a port, brackets or the
// IPv4-mapped prefix. A port is cut only from "[v6]:port" or a text with
// exactly one colon, so a bare IPv6 address ("fe80::1") stays whole.
std::string formatPeerAddress(std::string address);

// "1 monitor", "2 monitors", "0 monitors": the count and the noun's form
// for it.
std::string countOf(std::size_t count, const char* singular, const char* plural);

// A size limit in bytes as the window shows it: "<n> KB" when it is a whole
// number of kilobytes of 1024 bytes ("1024 KB", "0 KB"), else every byte of
// it ("1000 bytes", "1 byte"): a limit in between is never shown rounded to
// one it is not.
std::string sizeLimitText(std::uint32_t bytes);

// The clipboard's last event ("sent 35 bytes to 2b3e4e81") with the short
// id of the computer it was with (ClipboardStats::lastPeerId), at its end,
// written as that computer's name; other texts, and computers not in the
// snapshot, stay as they are.
std::string clipboardEventText(const core::AgentSnapshot& snapshot);

}  // namespace zorvane::ui
