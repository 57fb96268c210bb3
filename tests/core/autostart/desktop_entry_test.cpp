// The XDG autostart entry: its Exec line read back by the Desktop Entry
// rules, what counts as enabled, where it lives, and the file operations.

#include "core/src/autostart/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace zorvane::core::autostart {
namespace {

// The Exec value of the first [Desktop Entry] group, read back as a desktop
// would: the string escapes (\s \n \t \r \\) first, then the arguments:
// separated by spaces; a quoted argument runs to the closing quote, and in it
// a backslash takes the next character (", `, $ or \) literally, while an
// unescaped ` or $ or any other escape is invalid; "%%" is a literal percent
// sign and any other % a field code. Invalid text gives one "(...)" element.
std::vector<std::string> execArguments(const std::string& entry) {
  const std::size_t at = entry.find("\nExec=");
  if (at == std::string::npos) return {};
  const std::size_t end = entry.find('\n', at + 1);
  const std::string raw = entry.substr(at + 6, end - at - 6);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char next = raw[++i];
      value.push_back(next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next);
    } else {
      value.push_back(raw[i]);
    }
  }
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        // Inside quotes ` and $ must be escaped, and only ", `, $ and \ may be.
        if (value[i] == '`' || value[i] == '$') return {"(unescaped " + std::string(1, value[i]) + ")"};
        if (value[i] == '\\') {
          if (i + 1 >= value.size() || std::string_view("\"`$\\").find(value[i + 1]) == std::string_view::npos) {
            return {"(bad escape)"};
          }
          ++i;
        }
        arg.push_back(value[i]);
      }
      ++i;  // the closing quote
    } else {
      while (i < value.size() && value[i] != ' ') arg.push_back(value[i++]);
    }
    std::string unpercent;
    for (std::size_t k = 0; k < arg.size(); ++k) {
      unpercent.push_back(arg[k]);
      if (arg[k] != '%') continue;
      // A lone % starts a field code, which the desktop would expand.
      if (k + 1 >= arg.size() || arg[k + 1] != '%') return {"(field code)"};
      ++k;
    }
    args.push_back(unpercent);
  }
  return args;
}

TEST(AutostartEntry, EveryPathComesBackFromTheExecLine) {
  const std::string paths[] = {
      "/opt/zorvane/zorvaneapp",
      "/home/ann/My Apps/zorvaneapp",
      "/home/ann/\"quoted\" dir/zorvane app",
      "/srv/back\\slash\\",
      "/srv/$HOME/`id`/zorvaneapp",
      "/srv/100%/%f/zorvaneapp",
      "/srv/line\nbreak\ttab\rreturn/zorvaneapp",
      "/srv/'single' & | ; < > ~ * ? # ( )/zorvaneapp",
      "/srv/caf\xC3\xA9/zorvaneapp",
  };
  for (const std::string& path : paths) {
    const std::string entry = autostartEntry(path);
    EXPECT_EQ(execArguments(entry), (std::vector<std::string>{path, "--background"})) << entry;
    EXPECT_TRUE(autostartEntryEnabled(entry)) << entry;
    // One line per key whatever the path holds.
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 6) << entry;
  }
}

TEST(AutostartEntry, WhatCountsAsEnabled) {
  const std::pair<const char*, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/opt/z --background\n", true},
      {"[Desktop Entry]\r\nExec=/opt/z\r\nHidden=false\r\n", true},
      {"# comment\n\n[Desktop Entry]\n  Exec = /opt/z\n", true},
      {"[Desktop Entry]\nExec=\n", false},
      {"[Desktop Entry]\nExec=   \n", false},
      {"[Desktop Entry]\nType=Application\n", false},
      {"[Desktop Entry]\nExec=/opt/z\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden=true\nExec=/opt/z\n", false},
      {"Exec=/opt/z\n", false},
      {"[Desktop Action quit]\nExec=/opt/z --quit\n", false},
      {"[Desktop Entry]\nExec=\n[Desktop Action quit]\nExec=/opt/z --quit\n", false},
      {"", false},
  };
  for (const auto& [text, enabled] : cases) EXPECT_EQ(autostartEntryEnabled(text), enabled) << text;
}

TEST(AutostartEntry, ItsPlaceFollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"/cfg", "/home/ann", "/cfg/autostart/zorvane.desktop"},
      {nullptr, "/home/ann", "/home/ann/.config/autostart/zorvane.desktop"},
      {"", "/home/ann", "/home/ann/.config/autostart/zorvane.desktop"},
      {"relative/cfg", "/home/ann", "/home/ann/.config/autostart/zorvane.desktop"},
      {nullptr, nullptr, std::nullopt},
      {"relative", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::filesystem::path> got = autostartEntryPath(c.xdg, c.home);
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.path)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(AutostartEntry, EnableReadDisableTwice) {
  test::TempDir home;
  const std::filesystem::path entry = home / ".config/autostart/zorvane.desktop";
  EXPECT_FALSE(autostartEntryFileEnabled(entry));
  ASSERT_TRUE(enableAutostartEntry(entry, "/opt/Zorvane \"beta\"/zorvaneapp").ok());
  EXPECT_TRUE(autostartEntryFileEnabled(entry));
  EXPECT_EQ(execArguments(test::readText(entry)),
            (std::vector<std::string>{"/opt/Zorvane \"beta\"/zorvaneapp", "--background"}));
  for (int i = 0; i < 2; ++i) {
    const Status removed = disableAutostartEntry(entry);
    EXPECT_TRUE(removed.ok()) << i << ": " << removed.error();
    EXPECT_FALSE(autostartEntryFileEnabled(entry)) << i;
  }
  EXPECT_FALSE(enableAutostartEntry(entry, "").ok());
}

TEST(AutostartEntry, AHiddenEntryIsReplacedWhenEnabled) {
  test::TempDir home;
  const std::filesystem::path entry = home / "autostart/zorvane.desktop";
  std::filesystem::create_directories(entry.parent_path());
  test::writeText(entry, "[Desktop Entry]\nExec=/old/zorvaneapp\nHidden=true\n");
  EXPECT_FALSE(autostartEntryFileEnabled(entry));
  ASSERT_TRUE(enableAutostartEntry(entry, "/new/zorvaneapp").ok());
  EXPECT_TRUE(autostartEntryFileEnabled(entry));
  EXPECT_EQ(execArguments(test::readText(entry))[0], "/new/zorvaneapp");
}

TEST(AutostartEntry, AFileInPlaceOfTheFolderGivesAClearErrorAndChangesNothing) {
  test::TempDir home;
  // A file where the autostart folder should be: nothing can be made in it,
  // for root as well.
  test::writeText(home / "autostart", "not a folder");
  const Status blocked = enableAutostartEntry(home / "autostart/zorvane.desktop", "/opt/zorvaneapp");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("Could not write the startup entry"), std::string::npos) << blocked.error();
  EXPECT_NE(blocked.error().find("autostart/zorvane.desktop"), std::string::npos) << blocked.error();
  EXPECT_EQ(test::readText(home / "autostart"), "not a folder");
}

TEST(AutostartEntry, AReadOnlyFolderGivesAnErrorAndChangesNothing) {
  // A folder without write permission, holding a disabled entry.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  test::TempDir home;
  const std::filesystem::path folder = home / "locked";
  std::filesystem::create_directories(folder);
  test::writeText(folder / "zorvane.desktop", "[Desktop Entry]\nExec=/old\nHidden=true\n");
  ::chmod(folder.c_str(), 0555);
  const Status refused = enableAutostartEntry(folder / "zorvane.desktop", "/opt/zorvaneapp");
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(disableAutostartEntry(folder / "zorvane.desktop").ok());
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(test::readText(folder / "zorvane.desktop"), "[Desktop Entry]\nExec=/old\nHidden=true\n");
}

}  // namespace
}  // namespace zorvane::core::autostart
