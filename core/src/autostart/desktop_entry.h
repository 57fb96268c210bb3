#pragma once
// Start at login on Linux desktops: an XDG autostart entry, a Desktop Entry
// file in the user's autostart folder that runs this program with
// --background. The entry's Exec line is built by the Desktop Entry rules, so
// any executable path (spaces, quotes, backslashes, dollar signs, percent
// signs) comes back unchanged to the session that starts it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorvane/core/result.h"

namespace zorvane::core::autostart {

// The switch that starts the program with its window hidden.
inline constexpr const char* kBackgroundSwitch = "--background";

// One Exec argument, quoted: inside double quotes, with the double quote,
// backtick, dollar sign and backslash each escaped by a backslash, and %
// doubled (it starts a field code).
std::string quoteExecArgument(std::string_view argument);
// A string value of a Desktop Entry file: backslash, line feed, carriage
// return and tab written as escapes, so the value stays on its line.
std::string escapeStringValue(std::string_view value);

// The whole entry for an executable.
std::string autostartEntry(std::string_view executablePath);

// Whether an entry's text starts the program: it has a [Desktop Entry]
// group with a non-empty Exec, and is not Hidden=true (the way a user or a
// desktop turns an autostart entry off).
bool autostartEntryEnabled(std::string_view text);

// Where this user's entry lives: $XDG_CONFIG_HOME/autostart/zorvane.desktop
// when that variable holds an absolute path, else
// $HOME/.config/autostart/zorvane.desktop; nothing when neither can be found.
std::optional<std::filesystem::path> autostartEntryPath(const char* xdgConfigHome, const char* home);

// The file operations over one path. Enabling writes the whole entry at once
// (beside it, then renamed), so a failure leaves what was there; disabling an
// absent entry succeeds.
[[nodiscard]] Status enableAutostartEntry(const std::filesystem::path& entry, std::string_view executablePath);
[[nodiscard]] Status disableAutostartEntry(const std::filesystem::path& entry);
bool autostartEntryFileEnabled(const std::filesystem::path& entry);

}  // namespace zorvane::core::autostart
