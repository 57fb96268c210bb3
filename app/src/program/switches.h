#pragma once
// The desktop program's own command-line switches, read once at start.

#include <optional>
#include <string>
#include <vector>

namespace zorvane::app {

struct StartSwitches {
  bool background = false;                   // "--background": start with the window hidden
  bool light = false;                        // "--light": light theme whatever the settings say
  std::optional<std::string> screenshotPath;  // "--screenshot <path>": render, write a PPM, quit
};

// Reads args (argv[1] onwards). Each argument is compared whole and
// case-sensitively; "--screenshot" takes the next argument as its path,
// whatever it looks like, and is ignored when nothing follows it. Unknown
// arguments are ignored; a switch given twice counts once, and a later
// "--screenshot" replaces the path.
StartSwitches parseSwitches(const std::vector<std::string>& args);
StartSwitches parseSwitches(int argc, char** argv);

}  // namespace zorvane::app
