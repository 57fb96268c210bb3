/*
 * Turns a switch request into a plan by checking each monitor against the route map. A monitor
 * that fails a check adds a reason and gets no entry. A monitor that passes becomes a TxnMonitor
 * with its writer, its input codes and its return-path computers. execute rejects any plan that
 * has reasons, so a single failing monitor stops the whole switch.
 */
#include <algorithm>

#include "zorvane/core/switch_txn.h"

namespace zorvane::core {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Every monitor with a route for both computers, each key once, in the order
// of the source's first entry for it.
std::vector<std::string> monitorsRoutedToBoth(const display::RouteMap& map, const std::string& source,
                                              const std::string& target) {
  std::vector<std::string> keys;
  for (const display::RouteEntry& entry : map.entries) {
    if (entry.computer != source) continue;
    // The key also needs a route for the target. Keys are de-duplicated here, but not in an
    // explicit list from the caller.
    if (map.find(target, entry.monitor_key) == nullptr) continue;
    if (!contains(keys, entry.monitor_key)) keys.push_back(entry.monitor_key);
  }
  return keys;
}

}  // namespace

SwitchPlan SwitchTxn::plan(const SwitchRequest& request) {
  SwitchPlan plan;
  plan.source = request.source;
  plan.target = request.target;
  plan.monitors = request.monitors;
  plan.moveInput = request.moveInput;
  plan.allowWithoutReturnPath = request.allowWithoutReturnPath;
  const display::RouteMap& map = env.routeMap();

  // A key requested twice is planned twice: the caller asked for it.
  std::vector<std::string> keys = request.monitors;
  if (keys.empty()) keys = monitorsRoutedToBoth(map, request.source, request.target);
  // With no monitors but an input move requested, the plan stays valid and only moves input.
  if (keys.empty() && !request.moveInput) {
    plan.reasons.push_back("Nothing to switch: no monitor has a route for both computers.");
  }

  for (const std::string& key : keys) {
    const std::string name = env.monitorName(key);
    const display::RouteEntry* src = map.find(request.source, key);
    const display::RouteEntry* dst = map.find(request.target, key);
    if (src == nullptr) {
      plan.reasons.push_back(name + ": no route recorded for " + request.source + ".");
      continue;
    }
    if (dst == nullptr) {
      plan.reasons.push_back(name + ": no route recorded for " + request.target + ".");
      continue;
    }
    // The target's input is checked before the source's, so a monitor missing both reports only
    // the target.
    if (!dst->input) {
      plan.reasons.push_back(name + ": the input " + request.target + " is cabled to is not known yet.");
      continue;
    }
    if (!src->input) {
      plan.reasons.push_back(name + ": the input " + request.source + " is cabled to is not known yet.");
      continue;
    }

    // The source writes when it can (it sees the monitor now); otherwise the
    // last computer in file order that can.
    const std::string* writer = nullptr;
    // Each eligible route overwrites writer, and the loop stops at the source. With eligible
    // routes A, the source and B in that order, the writer is the source. With no eligible source,
    // it is B.
    for (const display::RouteEntry* route : map.routesForMonitor(key)) {
      if (!route->reads_when_active || !route->write_verified) continue;
      if (env.monitorAvailability(route->computer, key) != 1) continue;
      writer = &route->computer;
      if (route->computer == request.source) break;
    }
    if (writer == nullptr) {
      plan.reasons.push_back(name +
                             ": no computer has a verified way to switch this monitor right now (needs "
                             "reads_when_active + write_verified and the monitor active).");
      continue;
    }

    display::ReturnPathExplanation back = display::explainReturnPath(map, key, request.source, *dst->input);
    // allowWithoutReturnPath lets a monitor through even when explainReturnPath finds no return
    // path.
    if (!back.hasReturnPath && !request.allowWithoutReturnPath) {
      plan.reasons.push_back(name + ": " + back.explanation + " Manual fallback: " + back.fallback + ".");
      continue;
    }
    TxnMonitor entry;
    entry.monitorKey = key;
    entry.monitorName = name;
    entry.via = *writer;
    entry.targetInput = *dst->input;
    entry.expectedInput = *src->input;
    entry.returnPathComputers = std::move(back.verifiedComputers);
    // Peer strength is required, so a matching read by the target computer is enough to keep the
    // monitor.
    entry.requiredStrength = VerifyStrength::Peer;
    plan.entries.push_back(std::move(entry));
  }

  // Monitors that more computers can switch back are committed first.
  std::stable_sort(plan.entries.begin(), plan.entries.end(), [](const TxnMonitor& a, const TxnMonitor& b) {
    // The stable sort keeps the request order among monitors with equal return-path counts.
    return a.returnPathComputers.size() > b.returnPathComputers.size();
  });
  return plan;
}

}  // namespace zorvane::core
