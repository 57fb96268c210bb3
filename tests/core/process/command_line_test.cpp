#include "core/src/process/command_line.h"

#include <gtest/gtest.h>

namespace zorvane::core::process {
namespace {

// Reads a command line back the way the Microsoft C runtime does for
// arguments after the program name (the documented rules: 2n backslashes and
// a quote give n backslashes and toggle quoting; 2n+1 give n and a literal
// quote; other backslashes are literal).
std::vector<std::string> splitLikeTheRuntime(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // The program name: up to the closing quote.
  if (line[i] == '"') {
    i = line.find('"', 1) + 1;
  }
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg.push_back(line[i++]);
      }
    }
    out.push_back(arg);
  }
  return out;
}

TEST(WindowsCommandLine, EveryArgumentReadsBackUnchanged) {
  const std::vector<std::string> cases = {
      "--zv-ddc-worker", "", "two words", "quote\"inside", "trailing\\", "C:\\path with space\\",
      "\\\\server\\share", "a\\\"b", "\\\"", "{0.0.1.00000000}.{b3f8fa53-0004-438e-9003-51a46e139bfc}",
  };
  const std::string line = windowsCommandLine("C:\\Program Files\\Zorvane\\ZorvaneApp.exe", cases);
  EXPECT_EQ(line.rfind("\"C:\\Program Files\\Zorvane\\ZorvaneApp.exe\" ", 0), 0u) << line;
  EXPECT_EQ(splitLikeTheRuntime(line), cases) << line;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(quoteWindowsArgument("--zv-ddc-worker"), "\"--zv-ddc-worker\"");
  EXPECT_EQ(quoteWindowsArgument("C:\\dir\\"), "\"C:\\dir\\\\\"");
  EXPECT_EQ(quoteWindowsArgument("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(quoteWindowsArgument("a\\b"), "\"a\\b\"");
}

}  // namespace
}  // namespace zorvane::core::process
