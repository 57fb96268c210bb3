#pragma once
// Which monitor the receiver window goes to, from the "--monitor" index
// (0-based, negative when none was given) and the number of monitors the
// window library lists:
//   - the requested one when it is in the list;
//   - else the second one when there are two or more (on a two-monitor desk
//     the Mac's screen belongs beside the main one);
//   - else the primary monitor.
// With no monitor at all there is nothing to choose.

#include <optional>

namespace zorvane::ravozerade {

struct MonitorChoice {
  bool primary = false;  // take the primary monitor instead of a list entry
  int listIndex = 0;     // 0-based entry of the list when not primary
  int number = 1;        // 1-based number printed in the monitor line
};

std::optional<MonitorChoice> chooseMonitor(int requestedIndex, int monitorCount);

}  // namespace zorvane::ravozerade
