#pragma once

#include <string>

namespace zorvane::display {

// The current wall-clock time in UTC to the second, "YYYY-MM-DDTHH:MM:SSZ".
std::string utcNowIso8601();

}  // namespace zorvane::display
