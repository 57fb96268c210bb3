#pragma once
// A deadline as the close reasons name it: in whole seconds ("10 s"), or in
// milliseconds when it is not a whole number of seconds ("1500 ms").

#include <chrono>
#include <string>

namespace zorvane::ravozerade {

std::string deadlineText(std::chrono::milliseconds deadline);

}  // namespace zorvane::ravozerade
