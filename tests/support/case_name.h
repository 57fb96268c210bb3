#pragma once
// A test name for a row of a table of cases, from the row's description:
// letters and digits as they stand, runs of anything else as one underscore.

#include <string>

namespace zorvane::test {

inline std::string caseName(const char* description) {
  std::string name;
  for (const char* p = description; *p != '\0'; ++p) {
    const char ch = *p;
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (alnum) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace zorvane::test
