/*
 * Covers the release helpers with tables of inputs. parseVersion reads a tag into four numbers and
 * compareVersions orders two tags by them. pickInstallerAsset chooses an installer from a release
 * document's "assets" array. safeInstallerName turns an asset name into a file name of at most 100
 * bytes. Each case runs under SCOPED_TRACE so that a failure names its input.
 */
#include "app/src/ui/updates/release_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorvane/core/json.h"

namespace zorvane::ui {
namespace {

TEST(ReleaseInfo, VersionsParseAndCompare) {
  struct Case {
    std::string text;
    VersionNumbers numbers;
  };
  // Parsing skips leading non-digits and keeps at most four parts. It stops at the first part that
  // is not a number ("1.x.3" gives 1,0,0,0) and pins an overflowing part to UINT64_MAX.
  const std::vector<Case> cases = {
      {"1.10.2-beta", {1, 10, 2, 0}},
      {"release 2.0", {2, 0, 0, 0}},
      {"beta", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"0.0.1.1", {0, 0, 1, 1}},
      {"1.", {1, 0, 0, 0}},
      {"1.x.3", {1, 0, 0, 0}},
      {"99999999999999999999999.1", {UINT64_MAX, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseVersion(c.text), c.numbers);
  }
  struct Order {
    std::string a, b;
    int result;
  };
  const std::vector<Order> orders = {
      {"0.0.1.1", "0.0.1", 1},  {"0.0.1.0", "0.0.1", 0}, {"0.1", "0.0.9", 1},
      {"1.2.3.4.5", "1.2.3.4", 0}, {"beta", "0.0.1", -1}, {"0.0.2", "0.0.1", 1},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.a + " vs " + o.b);
    EXPECT_EQ(compareVersions(o.a, o.b), o.result);
  }
}

TEST(ReleaseInfo, InstallerAssetPrefersSetupThenMsixThenExeWithHttpsLinksOnly) {
  struct Case {
    const char* name;
    std::string assets;  // the "assets" member's JSON
    bool found;
    std::string assetName;
    std::string assetUrl;
  };
  const std::vector<Case> cases = {
      {"setup wins wherever it stands",
       R"([{"name":"app.msix","browser_download_url":"https://h/app.msix"},
           {"name":"app.exe","browser_download_url":"https://h/app.exe"},
           {"name":"app-setup.EXE","browser_download_url":"https://h/app-setup.EXE"}])",
       true, "app-setup.EXE", "https://h/app-setup.EXE"},
      {"msix before a plain exe",
       R"([{"name":"app.exe","browser_download_url":"https://h/app.exe"},
           {"name":"App.MSIX","browser_download_url":"https://h/App.MSIX"}])",
       true, "App.MSIX", "https://h/App.MSIX"},
      {"plain http and capital HTTPS are never chosen",
       R"([{"name":"a-Setup.exe","browser_download_url":"http://h/a-Setup.exe"},
           {"name":"b-Setup.exe","browser_download_url":"HTTPS://h/b-Setup.exe"},
           {"name":"c.exe","browser_download_url":"https://h/c.exe"}])",
       true, "c.exe", "https://h/c.exe"},
      {"a link of just the scheme is too short", R"([{"name":"a.exe","browser_download_url":"https:/"}])", false, "",
       ""},
      {"missing or non-text members",
       R"([{"name":"a.exe"},{"browser_download_url":"https://h/b.exe"},
           {"name":7,"browser_download_url":"https://h/c.exe"}])",
       false, "", ""},
      {"no installer among the assets", R"([{"name":"notes.txt","browser_download_url":"https://h/n.txt"}])", false,
       "", ""},
      {"assets not an array", R"({"name":"a.exe"})", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's assets text becomes the "assets" member of a minimal release object.
    const auto release = json::parse(std::string(R"({"assets":)") + c.assets + "}", nullptr);
    ASSERT_TRUE(release.has_value());
    // The "untouched" values show that both outputs stay as they were when nothing is chosen.
    std::string url = "untouched", name = "untouched";
    EXPECT_EQ(pickInstallerAsset(*release, url, name), c.found);
    EXPECT_EQ(name, c.found ? c.assetName : "untouched");
    EXPECT_EQ(url, c.found ? c.assetUrl : "untouched");
  }
}

TEST(ReleaseInfo, DownloadNamesAreSafeAndKeepTheirSuffix) {
  struct Case {
    std::string asset;
    std::string stored;
  };
  // Separators and shell characters become '_'. Leading and trailing dots are then stripped, so
  // "../../evil.msix" becomes ".._.._evil.msix" and then "_.._evil.msix". A stem that is exactly a
  // reserved device name, in any case, gets "Zorvane-" in front, while "console" is left alone. A
  // name left empty falls back to "Zorvane-Update.exe", and a 300-letter stem is cut to 95 so that
  // ".msix" still fits in 100 bytes.
  const std::vector<Case> cases = {
      {"Zorvane-0.0.2-Setup.exe", "Zorvane-0.0.2-Setup.exe"},
      {"Zorvane.msix", "Zorvane.msix"},
      {"../../evil.msix", "_.._evil.msix"},
      {"C:\\Windows\\System32\\x.exe", "C__Windows_System32_x.exe"},
      {"a b;rm -rf $(id).exe", "a_b_rm_-rf___id_.exe"},
      {"CON.exe", "Zorvane-CON.exe"},
      {"nul", "Zorvane-nul"},
      {"com1.msix", "Zorvane-com1.msix"},
      {"console.exe", "console.exe"},
      {"...", "Zorvane-Update.exe"},
      {"", "Zorvane-Update.exe"},
      {".exe", "exe"},
      {"setup.exe...", "setup.exe"},
      {std::string(300, 'a') + ".msix", std::string(95, 'a') + ".msix"},
      // No suffix within reach of the end: the cut falls on the dot.
      {std::string(99, 'a') + "." + std::string(20, 'b'), std::string(99, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asset);
    const std::string stored = safeInstallerName(c.asset);
    EXPECT_EQ(stored, c.stored);
    // Every stored name stays within 100 bytes, whatever the input.
    EXPECT_LE(stored.size(), 100u);
  }
}

}  // namespace
}  // namespace zorvane::ui
