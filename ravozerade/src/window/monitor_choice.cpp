/*
 * Maps the request and the monitor count to a choice through tests taken in order, the first match
 * winning; for example index -1 or 5 with three monitors gives list entry 1, printed as number 2.
 */
#include "ravozerade/src/window/monitor_choice.h"

namespace zorvane::ravozerade {

std::optional<MonitorChoice> chooseMonitor(int requestedIndex, int monitorCount) {
  if (monitorCount <= 0) return std::nullopt;
  if (requestedIndex >= 0 && requestedIndex < monitorCount) return MonitorChoice{false, requestedIndex, requestedIndex + 1};
  if (monitorCount >= 2) return MonitorChoice{false, 1, 2};
  return MonitorChoice{true, 0, 1};
}

}  // namespace zorvane::ravozerade
