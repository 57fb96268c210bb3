#pragma once
// One entry per physical display, merging the monitors this computer sees
// with those the paired computers report. Built anew from a snapshot when a
// page needs it; it borrows the snapshot's monitor rows, so it must not
// outlive that snapshot (use it within the frame).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/agent_snapshot.h"

namespace zorvane::ui {

struct PeerMonitorState {
  int state = 0;  // DDC state as ddcStatusLabel reads it
  std::optional<std::uint16_t> input;
};

struct DisplayGroup {
  std::string id;
  // The id as the window shows it: short, but never the same as another
  // group's of the model (distinctShortIds).
  std::string shortId;
  // The name the monitor or a peer gave it (empty when nobody did).
  std::string name;
  // What the window calls it (monitorTitles over the model): the name, or
  // "Display " + shortId when nobody named it, followed by " · " + shortId
  // when another group of the model would read the same.
  std::string title;
  // The bytes at the end of title that tell it from another group's
  // (" · " + shortId), 0 when it needs none: a place that shortens the
  // title keeps them.
  std::size_t titleTagSize = 0;
  bool titledById = true;
  const core::LocalMonitorStatus* local = nullptr;  // borrowed from the snapshot
  std::map<std::string, PeerMonitorState> peerStates;  // by peer id
  bool localDdc = false;  // this computer reaches it and its DDC is active
  bool viaPeer = false;   // only a peer reaches it with active DDC
  std::string relayPeerId;
  std::vector<std::uint16_t> peerInputs;  // the relaying peer's input codes
  // The first input list a peer reports for this monitor (peers in ascending
  // id order, whatever their DDC state, those that lost it left out): what
  // another computer's read has found, for while the computer that switches
  // the monitor is still reading its own.
  std::vector<std::uint16_t> knownInputs;
  std::optional<std::uint16_t> currentInput;
};

using DisplaysModel = std::vector<DisplayGroup>;

DisplaysModel buildDisplaysModel(const core::AgentSnapshot& snapshot);
// The group with that id, appended (titled "Display " + its short id, the
// short ids of the model's other groups kept distinct from it) when missing. The reference lasts until the next append. A
// linear search: buildDisplaysModel keeps an index of its own instead.
DisplayGroup& findOrAddDisplayGroup(DisplaysModel& model, const std::string& monitorId);
// The input codes offered for switching the group: the inputs of the
// computer that switches it (this one or the relay) without those whose low
// byte is 0; while that list holds none, a peer's list of the same monitor
// (knownInputs); the five common ones when fewer than two remain.
std::vector<std::uint16_t> switchableInputs(const DisplayGroup& group);

}  // namespace zorvane::ui
