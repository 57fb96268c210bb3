#include "core/src/process/command_line.h"

#include <gtest/gtest.h>

namespace zorvane::core::process {
namespace {

// Reads a command line back by the rules of CommandLineToArgvW (which the
// Microsoft C runtime shares for arguments after the program name):
// - the program name runs to the next quote when it starts with one, else to
//   the first space or tab, and backslashes in it are plain characters;
// - arguments are separated by spaces and tabs outside quotes;
// - 2n backslashes and a quote give n backslashes, and the quote opens or
//   closes a quoted part; 2n+1 backslashes and a quote give n backslashes and
//   a literal quote; backslashes before anything else are literal;
// - inside a quoted part, two quotes in a row give one literal quote and the
//   part stays open (the undocumented rule the builder must never rely on).
std::vector<std::string> splitLikeCommandLineToArgvW(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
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
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg.push_back(line[i++]);
      }
    }
    out.push_back(arg);
  }
  return out;
}

// The reader above against the documented examples of how the system splits
// a command line, so the round trip below checks against the real rules.
TEST(WindowsCommandLine, TheReaderFollowsTheDocumentedExamples) {
  const std::pair<std::string, std::vector<std::string>> examples[] = {
      {R"(prog "a b c" d e)", {"a b c", "d", "e"}},
      {R"(prog "ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
      {R"(prog a\\\b d"e f"g h)", {"a\\\\\\b", "de fg", "h"}},
      {R"(prog a\\\"b c d)", {"a\\\"b", "c", "d"}},
      {R"(prog a\\\\"b c" d e)", {"a\\\\b c", "d", "e"}},
      {R"(prog "a"" b")", {"a\" b"}},
      {R"("C:\Program Files\x.exe" one	two)", {"one", "two"}},
  };
  for (const auto& [line, expected] : examples) EXPECT_EQ(splitLikeCommandLineToArgvW(line), expected) << line;
}

TEST(WindowsCommandLine, EveryArgumentReadsBackUnchanged) {
  const std::vector<std::string> cases = {
      "--zv-ddc-worker", "", "two words", "quote\"inside", "trailing\\", "C:\\path with space\\",
      "\\\\server\\share", "a\\\"b", "\\\"", "{0.0.1.00000000}.{b3f8fa53-0004-438e-9003-51a46e139bfc}",
      "", "\"", "\"\"", "\"\"\"", "ends in quote\"", "\"starts", "tab\there", "\\", "\\\\", "a\\\\\"\"b",
      " leading and trailing ", "\\\" \\", "",
  };
  const std::string line = windowsCommandLine("C:\\Program Files\\Zorvane\\ZorvaneApp.exe", cases);
  EXPECT_EQ(line.rfind("\"C:\\Program Files\\Zorvane\\ZorvaneApp.exe\" ", 0), 0u) << line;
  EXPECT_EQ(splitLikeCommandLineToArgvW(line), cases) << line;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(quoteWindowsArgument("--zv-ddc-worker"), "\"--zv-ddc-worker\"");
  EXPECT_EQ(quoteWindowsArgument("C:\\dir\\"), "\"C:\\dir\\\\\"");
  EXPECT_EQ(quoteWindowsArgument("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(quoteWindowsArgument("a\\b"), "\"a\\b\"");
}

}  // namespace
}  // namespace zorvane::core::process
