/*
 * Remembers each variable's value from before its first set, changes the process environment with
 * setenv and unsetenv, and on destruction sets again or removes every remembered variable.
 */
#include "tests/support/environment.h"

#include <stdlib.h>

namespace zorvane::test {

ScopedEnvironment::ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
  for (const auto& [name, value] : values) set(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnvironment::set(const char* name, const char* value) {
  // The first value seen is what goes back.
  if (!saved_.contains(name)) {
    const char* old = ::getenv(name);
    // A variable that was unset is remembered as nullopt, so the destructor removes it rather than
    // setting it to an empty value.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace zorvane::test
