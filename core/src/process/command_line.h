#pragma once
// Windows passes a child one command-line string, which the child's C runtime
// splits back into arguments. This builds that string so that every argument
// comes back exactly as given, spaces, quotes and backslashes included.

#include <string>
#include <string_view>
#include <vector>

namespace zorvane::core::process {

// One argument in the form the Microsoft C runtime's parser (and
// CommandLineToArgvW) reads back unchanged.
std::string quoteWindowsArgument(std::string_view argument);

// The program, then each argument, each quoted as above, separated by spaces.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace zorvane::core::process
