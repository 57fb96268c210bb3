// The update check's release document, as any server (or anyone between it
// and us) may send it: the document is read as the check reads it, then the
// checks on what it says must hold. A page or installer link is https or the
// built-in page, the installer's name ends as an installer's does, the file
// name a download is stored under stays one harmless name in its folder, the
// notes are bounded, and version comparison is an order.
//
// The input is the response body as it stands.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/src/ui/updates/release_info.h"

using namespace zorvane::ui;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kFallbackPage = "https://example.invalid/releases/latest";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (lower(text[text.size() - suffix.size() + i]) != lower(suffix[i])) return false;
  }
  return true;
}

void checkFileName(std::string_view assetName) {
  const std::string name = safeInstallerName(assetName);
  check(!name.empty() && name.size() <= 100);
  check(name.front() != '.' && name.back() != '.');
  for (const char c : name) {
    check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_');
  }
  // No device name of Windows as the stem (before the first dot).
  std::string stem;
  for (const char c : name.substr(0, name.find('.'))) stem.push_back(lower(c));
  for (const std::string_view reserved : {"con", "prn", "aux", "nul", "conin$", "conout$"}) check(stem != reserved);
  check(
      !(stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9'));
  // The same name again stays as it is.
  check(safeInstallerName(name) == name);
}

void checkVersions(std::string_view tag) {
  check(compareVersions(tag, tag) == 0);
  for (const std::string_view other : {"0.0.1", "1.2.10", "99999999999999999999999.1"}) {
    check(compareVersions(tag, other) == -compareVersions(other, tag));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The input also as an asset name and a tag of its own.
  checkFileName(body);
  checkVersions(body);
  for (const bool wantInstaller : {false, true}) {
    const auto document = readReleaseDocument(body, kFallbackPage, wantInstaller);
    if (!document) return 0;
    if (!document->tag.empty()) {
      const char first = document->tag.front();
      check(first != 'v' && first != 'V' && first != ' ' && first != '\t' && first != '\n' && first != '\r' &&
            first != '\f' && first != '\v');
    }
    check(document->page == kFallbackPage || document->page.starts_with("https://"));
    check(document->notes.size() <= kMaxReleaseNotesBytes + 3);
    if (!wantInstaller || document->assetUrl.empty()) {
      check(document->assetUrl.empty() && document->assetName.empty());
    } else {
      check(document->assetUrl.starts_with("https://"));
      check(endsWithNoCase(document->assetName, ".exe") || endsWithNoCase(document->assetName, ".msix"));
    }
    checkFileName(document->assetName);
    checkVersions(document->tag);
  }
  return 0;
}
