/*
 * Checks where defaultDataDir puts the data folder for each mix of LOCALAPPDATA, XDG_DATA_HOME and
 * HOME, and that computing the path creates nothing. EnvGuard saves those three variables first
 * and restores them at the end of each test, because the cases change the process environment.
 */
#include "zorvane/core/data_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvane::core {
namespace {

struct EnvCase {
  const char* name;
  const char* localAppData;  // null: unset
  const char* xdgDataHome;
  const char* home;
  const char* expected;
};

// A null value unsets the variable, so a case can describe one that is absent.
void setOrUnset(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

// Restores the variables this test changes.
class EnvGuard {
 public:
  // Keeps a copy of each value, because the pointer getenv returns may not stay valid after
  // setenv.
  EnvGuard() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved_) setOrUnset(name, value ? value->c_str() : nullptr);
  }

 private:
  static constexpr const char* kNames[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DefaultDataDir, EnvironmentRules) {
  // The cases trace this order: a non-empty LOCALAPPDATA, then an absolute XDG_DATA_HOME, then
  // HOME plus .local/share, each with Zorvane appended. With none of them, the path is the
  // relative ZorvaneData.
  const EnvCase cases[] = {
      {"LOCALAPPDATA wins", "/srv/local", "/xdg", "/home/u", "/srv/local/Zorvane"},
      {"XDG_DATA_HOME", nullptr, "/xdg", "/home/u", "/xdg/Zorvane"},
      {"empty LOCALAPPDATA is unset", "", "/xdg", "/home/u", "/xdg/Zorvane"},
      {"relative XDG_DATA_HOME ignored", nullptr, "rel", "/home/u",
       "/home/u/.local/share/Zorvane"},
      {"empty XDG_DATA_HOME ignored", nullptr, "", "/home/u", "/home/u/.local/share/Zorvane"},
      {"HOME", nullptr, nullptr, "/home/u", "/home/u/.local/share/Zorvane"},
      {"nothing known", nullptr, nullptr, nullptr, "ZorvaneData"},
      {"UTF-8 kept", "/home/\xC3\xA9", nullptr, nullptr, "/home/\xC3\xA9/Zorvane"},
  };
  EnvGuard guard;
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    setOrUnset("LOCALAPPDATA", c.localAppData);
    setOrUnset("XDG_DATA_HOME", c.xdgDataHome);
    setOrUnset("HOME", c.home);
    const std::filesystem::path dir = defaultDataDir();
    EXPECT_EQ(dir.string(), c.expected);
    // Only the last case may give a relative path.
    EXPECT_EQ(dir.is_relative(), c.expected[0] != '/');
  }
}

TEST(DefaultDataDir, DoesNotCreateTheFolder) {
  EnvGuard guard;
  const std::string base = ::testing::TempDir() + "zv-datadir-probe";
  // Removed first, so a folder left by an earlier run cannot be mistaken for one made by this
  // call.
  std::filesystem::remove_all(base);
  setOrUnset("LOCALAPPDATA", base.c_str());
  EXPECT_EQ(defaultDataDir(), std::filesystem::path(base) / "Zorvane");
  EXPECT_FALSE(std::filesystem::exists(base));
}

}  // namespace
}  // namespace zorvane::core
