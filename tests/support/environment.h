#pragma once
// Sets (or unsets, with nullptr) environment variables for one test and puts
// back what was there when it ends, however it ends: the environment is the
// process's, and the next test of the same process must find it as it was.

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace zorvane::test {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // One more variable, put back with the others.
  void set(const char* name, const char* value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace zorvane::test
