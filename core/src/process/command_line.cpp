#include "core/src/process/command_line.h"

namespace zorvane::core::process {

std::string quoteWindowsArgument(std::string_view argument) {
  // Backslashes are literal except in front of a double quote, where each
  // pair means one backslash and an odd one escapes the quote. So: double the
  // backslashes that precede a quote or the closing quote, escape the quote.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
  // The program name is parsed by simpler rules (no escapes: it runs to the
  // next quote), and a path cannot hold a quote anyway.
  std::string line = "\"";
  line.append(program);
  line.push_back('"');
  for (const std::string& argument : arguments) {
    line.push_back(' ');
    line += quoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace zorvane::core::process
