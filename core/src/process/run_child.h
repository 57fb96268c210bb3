#pragma once
// One short-lived copy of this program run to its end: started with the
// given arguments (an argument vector, never a shell string), nothing on its
// standard streams, and waited for up to a limit. The result is the child's
// exit code, or one of the negative codes below, which no child mode returns.

#include <chrono>
#include <string>
#include <vector>

#include "core/src/process/child_process.h"

namespace zorvane::core::process {

inline constexpr int kChildStartFailed = -1000;
// Ended by a signal (Linux) or with an exit code of 0xC0000000 or above, the
// code of an unhandled exception (Windows).
inline constexpr int kChildCrashed = -1001;
// Still running at the limit; it was ended.
inline constexpr int kChildTimedOut = -1002;

int runChildProcess(IProcessLauncher& launcher, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit);

}  // namespace zorvane::core::process
