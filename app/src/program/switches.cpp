/*
 * The argc/argv form copies argv[1] onwards, null entries as empty strings, and hands them to the
 * vector form.
 */
#include "app/src/program/switches.h"

namespace zorvane::app {

StartSwitches parseSwitches(const std::vector<std::string>& args) {
  StartSwitches out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--background") {
      out.background = true;
    } else if (a == "--light") {
      out.light = true;
    } else if (a == "--screenshot" && i + 1 < args.size()) {
      out.screenshotPath = args[++i];
    }
  }
  return out;
}

StartSwitches parseSwitches(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return parseSwitches(args);
}

}  // namespace zorvane::app
