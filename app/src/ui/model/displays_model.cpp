#include "app/src/ui/model/displays_model.h"

#include "app/src/ui/model/labels.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvane::ui {
namespace {

constexpr int kDdcActive = 1;
constexpr int kDisconnected = 4;

std::vector<std::uint16_t> defaultInputs() { return {0x0F, 0x10, 0x11, 0x12, 0x1B}; }

// The laptop panel and the product's own virtual displays are not switched.
bool skipLocalMonitor(const core::LocalMonitorStatus& row) {
  return row.builtIn || row.availability == kDisconnected || row.name == "Zorvane Display" ||
         row.name.rfind("ZV monitor", 0) == 0;
}

DisplayGroup& addDisplayGroup(DisplaysModel& model, const std::string& monitorId) {
  DisplayGroup& group = model.emplace_back();
  group.id = monitorId;
  return group;
}

void setTitle(DisplayGroup& group, const std::string& name) {
  group.name = name;
  group.titledById = false;
}

// Short ids, and the titles of unnamed groups, over the whole model: an id
// is only short enough once the others are known.
void nameByIds(DisplaysModel& model) {
  std::vector<std::string> ids;
  std::vector<MonitorNaming> names;
  ids.reserve(model.size());
  names.reserve(model.size());
  for (const DisplayGroup& group : model) {
    ids.push_back(group.id);
    names.push_back(MonitorNaming{group.id, group.titledById ? std::string() : group.name});
  }
  const std::map<std::string, std::string> shortIds = distinctShortIds(ids);
  const std::map<std::string, std::string> titles = monitorTitles(names);
  for (DisplayGroup& group : model) {
    group.shortId = shortIds.at(group.id);
    group.title = titles.at(group.id);
    const std::size_t given = group.titledById ? unnamedMonitorTitle(group.shortId).size() : group.name.size();
    group.titleTagSize = group.title.size() > given ? group.title.size() - given : 0;
  }
}

}  // namespace

DisplayGroup& findOrAddDisplayGroup(DisplaysModel& model, const std::string& monitorId) {
  for (DisplayGroup& group : model) {
    if (group.id == monitorId) return group;
  }
  addDisplayGroup(model, monitorId);
  nameByIds(model);
  return model.back();
}

DisplaysModel buildDisplaysModel(const core::AgentSnapshot& snapshot) {
  DisplaysModel model;
  // Pages build the model several times a frame: each monitor is found in
  // constant time, so a frame costs what it shows, not its square.
  std::unordered_map<std::string, std::size_t> index;
  const auto findOrAdd = [&](const std::string& monitorId) -> DisplayGroup& {
    const auto [at, added] = index.try_emplace(monitorId, model.size());
    if (added) addDisplayGroup(model, monitorId);
    return model[at->second];
  };
  for (const core::LocalMonitorStatus& row : snapshot.monitors) {
    if (skipLocalMonitor(row)) continue;
    DisplayGroup& group = findOrAdd(row.id);
    group.local = &row;
    if (!row.name.empty()) setTitle(group, row.name);
  }
  // std::map keeps peers and their monitors in ascending id order.
  for (const auto& [peerId, remote] : snapshot.remotePeers) {
    for (const auto& [monitorId, reported] : remote.monitors) {
      if (reported.availability == kDisconnected) continue;
      DisplayGroup& group = findOrAdd(monitorId);
      group.peerStates[peerId] = PeerMonitorState{reported.availability, reported.input};
      if (group.knownInputs.empty()) {
        auto inputs = remote.monitorInputs.find(monitorId);
        if (inputs != remote.monitorInputs.end()) group.knownInputs = inputs->second;
      }
      if (group.local != nullptr) continue;
      auto name = remote.monitorNames.find(monitorId);
      if (name != remote.monitorNames.end() && !name->second.empty()) setTitle(group, name->second);
    }
  }
  nameByIds(model);
  for (DisplayGroup& group : model) {
    if (group.local != nullptr && group.local->availability == kDdcActive) {
      group.localDdc = true;
      group.currentInput = group.local->lastInput;
      continue;
    }
    for (const auto& [peerId, reported] : group.peerStates) {
      if (reported.state != kDdcActive) continue;
      group.viaPeer = true;
      group.relayPeerId = peerId;
      group.currentInput = reported.input;
      auto remote = snapshot.remotePeers.find(peerId);
      if (remote != snapshot.remotePeers.end()) {
        auto inputs = remote->second.monitorInputs.find(group.id);
        if (inputs != remote->second.monitorInputs.end()) group.peerInputs = inputs->second;
      }
      break;
    }
  }
  return model;
}

std::vector<std::uint16_t> switchableInputs(const DisplayGroup& group) {
  std::vector<std::uint16_t> codes;
  const auto offer = [&codes](std::uint16_t code) {
    if ((code & 0xFF) != 0) codes.push_back(code);
  };
  if (group.localDdc && group.local != nullptr) {
    for (const core::KnownInput& input : group.local->inputs) offer(input.value);
  } else if (group.viaPeer) {
    for (std::uint16_t code : group.peerInputs) offer(code);
  } else {
    return defaultInputs();
  }
  // A monitor that has just become reachable is switchable before its own
  // capabilities read ends (seconds on some monitors): the list another
  // computer read of it keeps the chips from showing the five common inputs
  // first and then jumping to the real ones under the user's pointer.
  if (codes.empty()) {
    for (std::uint16_t code : group.knownInputs) offer(code);
  }
  if (codes.size() < 2) return defaultInputs();
  return codes;
}

}  // namespace zorvane::ui
