/*
 * Parses a release document from JSON into what the update card needs: the tag without its leading
 * 'v', an https page, notes cut to length, and an installer asset chosen by suffix. parseVersion
 * and compareVersions order version texts numerically, and safeInstallerName turns an asset's name
 * into a file name kept to a restricted byte set and a bounded length for storing the download.
 */
#include "app/src/ui/updates/release_info.h"

#include <algorithm>
#include <limits>

#include "zorvane/core/json.h"

namespace zorvane::ui {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the tail without ASCII case, so "APP-SETUP.EXE" ends with "-Setup.exe".
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

std::string memberText(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member == nullptr ? std::string() : member->asString("");
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isSafeByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == '-' || c == '_';
}

// Matches without case, with COM and LPT taking any one digit from 0 to 9.
bool isReservedDeviceName(std::string_view stem) {
  std::string lower;
  for (char c : stem) lower.push_back(asciiLower(c));
  static constexpr std::string_view kPlain[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (std::string_view name : kPlain) {
    if (lower == name) return true;
  }
  if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && isDigit(lower[3])) return true;
  return false;
}

constexpr std::size_t kMaxNameBytes = 100;
constexpr std::size_t kMaxSuffixBytes = 16;

}  // namespace

VersionNumbers parseVersion(std::string_view text) {
  VersionNumbers numbers{0, 0, 0, 0};
  std::size_t pos = 0;
  while (pos < text.size() && !isDigit(text[pos])) ++pos;
  if (pos == text.size()) return numbers;
  for (std::size_t component = 0; component < 4; ++component) {
    std::uint64_t value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
      const std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
      constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
      // Saturates instead of wrapping: once another digit would pass the 64-bit maximum the value
      // stays at it, and later digits are still consumed.
      value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
      ++pos;
    }
    numbers[component] = value;
    // Parsing stops at anything but a dot, or at a dot not followed by a digit: "1.10.2-beta"
    // stops at '-', and "3." stops after the 3, leaving the rest zero.
    if (pos >= text.size() || text[pos] != '.') break;
    ++pos;
    if (pos >= text.size() || !isDigit(text[pos])) break;
  }
  return numbers;
}

int compareVersions(std::string_view a, std::string_view b) {
  const VersionNumbers left = parseVersion(a);
  const VersionNumbers right = parseVersion(b);
  for (std::size_t i = 0; i < left.size(); ++i) {
    // The first differing component decides numerically, so "1.10" is newer than "1.9" (10 > 9).
    if (left[i] != right[i]) return left[i] > right[i] ? 1 : -1;
  }
  return 0;
}

bool pickInstallerAsset(const json::Value& release, std::string& assetUrl, std::string& assetName) {
  const json::Value* assets = release.find("assets");
  if (assets == nullptr || assets->kind() != json::ValueKind::Array) return false;
  static constexpr std::string_view kSuffixes[] = {"-Setup.exe", ".msix", ".exe"};
  // The suffix loop is outside the asset loop, so a "-Setup.exe" anywhere beats an earlier plain
  // ".exe"; within one suffix the first matching asset in order wins.
  for (std::string_view suffix : kSuffixes) {
    for (const json::Value& asset : assets->asArray()) {
      if (asset.find("name") == nullptr || asset.find("browser_download_url") == nullptr) continue;
      const std::string name = memberText(asset, "name");
      const std::string link = memberText(asset, "browser_download_url");
      if (!endsWithNoCase(name, suffix)) continue;
      if (link.size() < 8 || !link.starts_with("https://")) continue;
      assetName = name;
      assetUrl = link;
      return true;
    }
  }
  return false;
}

std::optional<ReleaseDocument> readReleaseDocument(std::string_view body, std::string_view fallbackPage,
                                                   bool wantInstaller) {
  const std::optional<json::Value> release = json::parse(body, nullptr);
  if (!release || release->kind() != json::ValueKind::Object) return std::nullopt;
  ReleaseDocument document;
  document.tag = memberText(*release, "tag_name");
  std::size_t skip = 0;
  // Strips any mix of 'v', 'V' and white space from the front: " v1.2" gives "1.2".
  while (skip < document.tag.size() &&
         (document.tag[skip] == 'v' || document.tag[skip] == 'V' || isBlank(document.tag[skip]))) {
    ++skip;
  }
  document.tag.erase(0, skip);

  document.page = memberText(*release, "html_url");
  // An empty "html_url" also takes the fallback page.
  if (!document.page.starts_with("https://")) document.page = std::string(fallbackPage);

  document.notes = memberText(*release, "body");
  if (document.notes.size() > kMaxReleaseNotesBytes) {
    document.notes = document.notes.substr(0, kMaxReleaseNotesBytes) + "...";
  }
  // The result is ignored: when no asset qualifies both fields stay empty.
  if (wantInstaller) (void)pickInstallerAsset(*release, document.assetUrl, document.assetName);
  return document;
}

std::string safeInstallerName(std::string_view assetName) {
  std::string name;
  for (char c : assetName) name.push_back(isSafeByte(c) ? c : '_');
  // No hidden file, no "." or "..", nothing Windows would cut off.
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  while (!name.empty() && name.back() == '.') name.pop_back();

  std::string stem = name;
  std::string suffix;
  // The suffix runs from the last dot, which must not be the first byte, and has at most 16 bytes
  // including the dot: "Zorvane-1.2.3-Setup.exe" splits into "Zorvane-1.2.3-Setup" and ".exe".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxSuffixBytes) {
    stem = name.substr(0, dot);
    suffix = name.substr(dot);
  }
  if (stem.empty()) stem = "Zorvane-Update";
  // Only an empty name gets ".exe"; a name without a suffix stays without one.
  if (suffix.empty() && name.empty()) suffix = ".exe";
  const std::size_t firstDot = stem.find('.');
  // Only the part before the stem's first dot is tested, so "nul.tar.gz" becomes
  // "Zorvane-nul.tar.gz".
  if (isReservedDeviceName(stem.substr(0, firstDot))) stem = "Zorvane-" + stem;
  if (stem.size() + suffix.size() > kMaxNameBytes) {
    // The stem takes the cut, so the suffix survives: a 120-byte stem with ".msix" is cut to 95
    // bytes.
    stem.resize(kMaxNameBytes - suffix.size());
    // The cut may end on a dot, which must not end the name either.
    if (suffix.empty()) {
      while (!stem.empty() && stem.back() == '.') stem.pop_back();
    }
  }
  return stem + suffix;
}

}  // namespace zorvane::ui
