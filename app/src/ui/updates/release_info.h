#pragma once
// Reading the release document: what it says, version numbers, the
// installer asset, and the file name a download is stored under.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvane/core/json_value.h"

namespace zorvane::ui {

using VersionNumbers = std::array<std::uint64_t, 4>;

// The first four dot-separated numbers after the first digit: "1.10.2-beta"
// gives 1.10.2.0, "release 2.0" 2.0.0.0, a text without digits 0.0.0.0; a
// fifth number is ignored. Numbers too large for 64 bits stay at the largest.
VersionNumbers parseVersion(std::string_view text);

// -1, 0 or 1 as a is older than, equal to or newer than b.
int compareVersions(std::string_view a, std::string_view b);

// The installer among the release's "assets": a "-Setup.exe" first, then
// ".msix", then ".exe" (names compared without ASCII case), only with an
// https link. False, with both texts untouched, when none qualifies.
bool pickInstallerAsset(const json::Value& release, std::string& assetUrl, std::string& assetName);

// The file name a download is stored under: bytes outside letters, digits,
// '.', '-' and '_' become '_', leading and trailing dots are dropped, the
// length is kept to 100 bytes with the suffix preserved (an .msix stays
// .msix), and a reserved device name (CON, NUL, COM1, ...) gets a prefix.
// An empty result becomes "Zorvane-Update.exe".
std::string safeInstallerName(std::string_view assetName);

// The release notes shown are cut to this many bytes, followed by "...".
inline constexpr std::size_t kMaxReleaseNotesBytes = 420;

// What the release document of a successful answer says.
struct ReleaseDocument {
  // "tag_name" without the leading 'v', 'V' and white space; empty when the
  // document names none.
  std::string tag;
  // "html_url" when it is an https address, else the fallback page.
  std::string page;
  // "body", cut to kMaxReleaseNotesBytes bytes plus "...".
  std::string notes;
  // pickInstallerAsset's choice when installers are wanted; else empty.
  std::string assetUrl;
  std::string assetName;
};

// Nothing when the body is not a JSON object.
std::optional<ReleaseDocument> readReleaseDocument(std::string_view body, std::string_view fallbackPage,
                                                   bool wantInstaller);

}  // namespace zorvane::ui
