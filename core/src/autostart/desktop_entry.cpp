/*
 * Builds, reads back and places the XDG autostart entry that runs this program with the background
 * switch. The Exec value is quoted as one argument and then escaped as a string value, and reading
 * looks only at the first [Desktop Entry] group. The entry file is chosen from XDG_CONFIG_HOME or
 * HOME, then written whole, removed or read.
 */
#include "core/src/autostart/desktop_entry.h"

#include <system_error>

#include "zorvane/core/file_io.h"

namespace zorvane::core::autostart {

std::string quoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    // Field codes start with %, so a literal % is written twice: a path holding 50% comes out as
    // 50%% inside the quotes.
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string escapeStringValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string autostartEntry(std::string_view executablePath) {
  // Escaping runs after quoting, so the backslashes the quoting added are doubled: /opt/a$b
  // becomes "/opt/a\$b" and then "/opt/a\\$b" on the Exec line.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zorvane\n"
         "Comment=Keyboard, mouse, monitors and clipboard shared between computers\n"
         "Exec=" +
         escapeStringValue(quoteExecArgument(executablePath) + " " + kBackgroundSwitch) +
         "\n"
         "Terminal=false\n";
}

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool autostartEntryEnabled(std::string_view text) {
  bool inMainGroup = false;
  bool sawMainGroup = false;
  std::string exec;
  bool hidden = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    // When no newline is left, the last line takes the rest of the text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys of the first [Desktop Entry] group only; a repeated group is
      // not a valid file, and actions' groups have Exec lines of their own.
      inMainGroup = line == "[Desktop Entry]" && !sawMainGroup;
      sawMainGroup = sawMainGroup || inMainGroup;
      continue;
    }
    if (!inMainGroup) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string_view value = trimmed(line.substr(eq + 1));
    if (key == "Exec") exec = std::string(value);
    // A later Exec or Hidden line in the group replaces an earlier one, and any Hidden value other
    // than exactly "true" counts as not hidden.
    if (key == "Hidden") hidden = value == "true";
  }
  return sawMainGroup && !exec.empty() && !hidden;
}

std::optional<std::filesystem::path> autostartEntryPath(const char* xdgConfigHome, const char* home) {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory
  // rules say; so is an empty one.
  std::filesystem::path config;
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    config = xdgConfigHome;
  } else if (home != nullptr && home[0] == '/') {
    config = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return config / "autostart" / "zorvane.desktop";
}

Status enableAutostartEntry(const std::filesystem::path& entry, std::string_view executablePath) {
  if (executablePath.empty()) return fail("Could not resolve Zorvane executable path");
  const Status written = writeFileAtomic(entry, autostartEntry(executablePath), false);
  if (!written) return fail("Could not write the startup entry " + pathToUtf8(entry));
  return {};
}

Status disableAutostartEntry(const std::filesystem::path& entry) {
  std::error_code ec;
  std::filesystem::remove(entry, ec);
  // An entry that is already absent counts as removed.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return fail("Could not remove the startup entry " + pathToUtf8(entry) + " (" + ec.message() + ")");
  }
  return {};
}

bool autostartEntryFileEnabled(const std::filesystem::path& entry) {
  const Result<std::string> text = readFile(entry);
  // A file that cannot be read counts as not enabled.
  return text && autostartEntryEnabled(*text);
}

}  // namespace zorvane::core::autostart
