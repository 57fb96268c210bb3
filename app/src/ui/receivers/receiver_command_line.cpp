#include "app/src/ui/receivers/receiver_process_port.h"

#include "core/src/process/command_line.h"

namespace zorvane::ui {

std::string receiverCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
  // Words of letters, digits, '-', '.' and ':' (the options, numbers and
  // plain addresses) pass as they are; anything else the user typed is
  // quoted, so "1.2.3.4 --port 9" stays one argument and
  // can never add an option of its own.
  std::string line = "\"";
  line.append(program);
  line.push_back('"');
  for (const std::string& argument : arguments) {
    line.push_back(' ');
    const bool plainWord =
        !argument.empty() && argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.:") == std::string::npos;
    line += plainWord ? argument : core::process::quoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace zorvane::ui
