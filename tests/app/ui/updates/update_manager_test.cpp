// The update manager against a loopback release server: its state machine,
// the texts it shows and when it starts an installer.

#include "app/src/ui/updates/update_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/src/ui/https/https.h"
#include "tests/support/https/https_test_server.h"
#include "tests/support/process/thread_waits.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json.h"

namespace zorvane::ui {
namespace {

using namespace std::chrono_literals;

// This is the publisher each environment names by default, and FakePlatform records it next to the
// installer path it was asked to check.
constexpr const char* kPublisher = "Zorvane Test Publisher";

// Stands in for the signature check: accepts or refuses, and records what
// it was asked.
class FakePlatform final : public IUpdatePlatform {
 public:
  // packaged makes the manager treat itself as a store installation. With accept false,
  // verifyAndStart fails before calling start, so the installer is never opened.
  explicit FakePlatform(bool packaged = false, bool accept = true) : packaged_(packaged), accept_(accept) {}
  bool packagedInstall() override { return packaged_; }
  // Always claiming that installers can be checked makes the manager offer downloads, unlike the
  // real platform on this system.
  bool checksInstallers() override { return true; }
  // This runs on the update thread while tests read checked() from their own thread, hence the
  // mutex. start receives the installer path, and in these tests that path ends up in opened_.
  core::Status verifyAndStart(const std::filesystem::path& installer, const std::string& publisher,
                              const std::function<void(const std::string&)>& start) override {
    {
      std::lock_guard lock(mutex_);
      checked_.push_back(installer.string() + " by " + publisher);
    }
    // The refusal text reappears inside the manager's message, in parentheses.
    if (!accept_) return core::fail("the signature names another publisher");
    start(installer.string());
    return core::success();
  }
  std::vector<std::string> checked() {
    std::lock_guard lock(mutex_);
    return checked_;
  }

 private:
  const bool packaged_;
  const bool accept_;
  std::mutex mutex_;
  std::vector<std::string> checked_;
};

// Collects what the environment's open callback was given. It is shared through a shared_ptr so
// the callback can hold it, and it is locked because update threads write to it.
struct Opened {
  std::mutex mutex;
  std::vector<std::string> targets;
  std::vector<std::string> list() {
    std::lock_guard lock(mutex);
    return targets;
  }
};

// Builds the test server's answer for one target, with its status and body. Tests add members such
// as "delay" and "rate" to slow the answer down.
json::Value route(int status, std::string body) {
  json::Value r = json::Value::object();
  r.set("status", status);
  r.set("body", std::move(body));
  return r;
}

std::string releaseDoc(const std::string& tag, const std::string& assets = "[]",
                       const std::string& extra = R"("html_url":"https://example.invalid/r/v2")") {
  return R"({"tag_name":)" + json::Value(tag).dump(false) + R"(,"body":"Fixes.","assets":)" + assets +
         (extra.empty() ? "" : "," + extra) + "}";
}

// Checking and Downloading are the only states in progress, so a wait ends on any other state.
bool settled(const UpdateStatus& s) { return s.state != Checking && s.state != Downloading; }

class UpdateManagerThreads : public ::testing::Test {
 protected:
  // The release document each repository of the test serves.
  void serve(const std::string& repo, json::Value answer) {
    routes_.set("/repos/o/" + repo + "/releases/latest", std::move(answer));
  }
  void serveFile(const std::string& target, json::Value answer) { routes_.set(target, std::move(answer)); }

  void startServer() {
    std::string why;
    if (!test::HttpsTestServer::available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(server_.start(routes_, why)) << why;
    // The policy trusts the test server's CA file, so the manager's TLS accepts the loopback
    // certificate.
    TransferPolicy policy;
    policy.caFile = server_.caFile().string();
    setTransferPolicyForTesting(policy);
  }
  // Deadlines of a few seconds in place of the program's, for servers that
  // drip.
  void shortDeadlines() {
    // It starts from the current policy so that the CA file is kept, which means it must run after
    // startServer.
    TransferPolicy policy = transferPolicy();
    policy.limits.checkTotal = std::chrono::seconds(2);
    policy.limits.downloadFloor = std::chrono::seconds(2);
    // With a 2-second floor and a demand of 1 MiB a second, a file dripping 2 bytes a second
    // cannot finish in its allowance, and the timeout message quotes the 2 seconds.
    policy.limits.downloadMinBytesPerSecond = 1 << 20;
    setTransferPolicyForTesting(policy);
  }
  void TearDown() override {
    // A check or download runs on a detached thread, which still ends (its
    // transfer's and TLS library's state freed) after it has published its
    // result: the next test, or the program's end and its leak check, must
    // not race it.
    EXPECT_TRUE(test::waitNoThreadNamed("zv-update", 60s)) << "an update thread still runs";
    // The default policy is restored so that no later test inherits this server's CA file or the
    // short deadlines.
    setTransferPolicyForTesting(TransferPolicy{});
  }

  UpdateEnvironment environment(const std::string& repo, std::shared_ptr<IUpdatePlatform> platform,
                                std::string publisher = kPublisher) {
    UpdateEnvironment env;
    env.source.apiHost = "127.0.0.1";
    env.source.apiPort = server_.httpsPort();
    env.source.owner = "o";
    env.source.repository = repo;
    env.source.releasePage = "https://example.invalid/latest";
    // storeProductId makes up the store link that a packaged installation opens, and releasePage
    // is the page used when a release gives no https page of its own.
    env.source.storeProductId = "9TESTPRODUCT";
    env.source.publisher = std::move(publisher);
    env.platform = std::move(platform);
    // The callback captures the shared_ptr by copy, so the Opened record outlives the fixture's
    // own handle for as long as the manager keeps the callback.
    env.open = [opened = opened_](const std::string& target) {
      std::lock_guard lock(opened->mutex);
      opened->targets.push_back(target);
    };
    env.tempFolder = temp_.path();
    return env;
  }

  UpdateStatus waitSettled(UpdateManager& manager) {
    // On a timeout the failure is recorded and the current status is still returned, so the test's
    // own checks report what state was reached.
    EXPECT_TRUE(test::waitFor([&] { return settled(manager.status()); }, 60s));
    return manager.status();
  }
  UpdateStatus check(UpdateManager& manager) {
    // checkForUpdates returns at once in state Checking, so the result has to be waited for.
    manager.checkForUpdates();
    return waitSettled(manager);
  }
  std::size_t requestsFor(const std::string& target) {
    std::size_t n = 0;
    // Spaces around the target match it only as a whole request target, not as the start of a
    // longer one.
    for (const std::string& line : server_.requests()) n += line.find(" " + target + " ") != std::string::npos;
    return n;
  }

  json::Value routes_ = json::Value::object();
  test::HttpsTestServer server_;
  test::TempDir temp_;
  std::shared_ptr<Opened> opened_ = std::make_shared<Opened>();
};

TEST_F(UpdateManagerThreads, StartsReadyWithTheBuiltVersionAndReleasePage) {
  UpdateManager manager(environment("r", std::make_shared<FakePlatform>()));
  const UpdateStatus s = manager.status();
  EXPECT_EQ(s.state, ReadyToCheck);
  EXPECT_FALSE(s.storeInstall);
  EXPECT_EQ(s.currentVersion, "0.0.1");
  EXPECT_EQ(s.releaseUrl, "https://example.invalid/latest");
  EXPECT_EQ(s.message, "");
  EXPECT_EQ(s.progress, 0.0f);
}

TEST_F(UpdateManagerThreads, ChecksCompareTheTagWithTheRunningVersion) {
  struct Case {
    std::string repo;
    std::string tag;
    int state;
    std::string latest;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"newer", "v0.0.2", UpdateAvailable, "0.0.2", "Zorvane 0.0.2 is available."},
      {"same", "v0.0.1", UpToDate, "0.0.1", "Zorvane 0.0.1 is up to date."},
      {"fourth", " V0.0.1.1", UpdateAvailable, "0.0.1.1", "Zorvane 0.0.1.1 is available."},
      {"zero-fourth", "0.0.1.0", UpToDate, "0.0.1.0", "Zorvane 0.0.1 is up to date."},
      {"minor", "0.1", UpdateAvailable, "0.1", "Zorvane 0.1 is available."},
      {"five", "1.2.3.4.5", UpdateAvailable, "1.2.3.4.5", "Zorvane 1.2.3.4.5 is available."},
      {"older", "v0.0.0.9", UpToDate, "0.0.0.9", "Zorvane 0.0.1 is up to date."},
      {"beta", "beta", UpToDate, "beta", "Zorvane 0.0.1 is up to date."},
      {"untagged", "", UpToDate, "0.0.1", "Zorvane 0.0.1 is up to date."},
  };
  // Every repository is served first, because the server starts only once.
  for (const Case& c : cases) serve(c.repo, route(200, releaseDoc(c.tag)));
  startServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repo);
    UpdateManager manager(environment(c.repo, std::make_shared<FakePlatform>()));
    const UpdateStatus s = check(manager);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.latestVersion, c.latest);
    EXPECT_EQ(s.message, c.message);
    EXPECT_EQ(s.releaseUrl, "https://example.invalid/r/v2");
    EXPECT_EQ(s.releaseNotes, "Fixes.");
  }
}

TEST_F(UpdateManagerThreads, FailedAndUnexpectedAnswersGiveTheirStateAndText) {
  struct Case {
    std::string repo;
    json::Value answer;
    int state;
    std::string message;
  };
  std::vector<Case> cases;
  // A 404 counts as no published release, which is reported as up to date with a message of its
  // own.
  cases.push_back({"none", route(404, R"({"message":"Not Found"})"), UpToDate,
                   "You're on the latest available version (0.0.1)."});
  cases.push_back({"broken", route(500, "oops"), CheckFailed, "Update check returned HTTP 500"});
  // A 200 answer that is not a JSON object fails the check the same way as unparsable text.
  cases.push_back({"text", route(200, "<html>hello</html>"), CheckFailed, "Unexpected response from update server."});
  cases.push_back({"array", route(200, "[1,2]"), CheckFailed, "Unexpected response from update server."});
  // A well-formed release of 3 MB: only the first 2 MiB and a bit are read,
  // which no longer parse.
  cases.push_back({"huge", route(200, R"({"tag_name":"v9.9.9","body":")" + std::string(3 << 20, 'x') + R"("})"),
                   CheckFailed, "Unexpected response from update server."});
  for (const Case& c : cases) serve(c.repo, c.answer);
  startServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repo);
    UpdateManager manager(environment(c.repo, std::make_shared<FakePlatform>()));
    const UpdateStatus s = check(manager);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.message, c.message);
    if (c.state == UpToDate) {
      EXPECT_EQ(s.latestVersion, "0.0.1");
    }
  }

  UpdateEnvironment env = environment("none", std::make_shared<FakePlatform>());
  env.source.apiPort = 1;  // nothing listens on a privileged port of loopback here
  UpdateManager unreachable(std::move(env));
  const UpdateStatus s = check(unreachable);
  EXPECT_EQ(s.state, CheckFailed);
  EXPECT_EQ(s.message, "Could not connect to update server");
}

TEST_F(UpdateManagerThreads, AReleasePageOutsideHttpsIsReplacedByTheConfiguredOne) {
  // Both a plain-http page and a missing html_url fall back to the configured releasePage.
  serve("http-page", route(200, releaseDoc("v0.0.2", "[]", R"("html_url":"http://example.invalid/plain")")));
  serve("no-page", route(200, R"({"tag_name":"v0.0.2"})"));
  startServer();
  for (const std::string repo : {"http-page", "no-page"}) {
    SCOPED_TRACE(repo);
    UpdateManager manager(environment(repo, std::make_shared<FakePlatform>()));
    const UpdateStatus s = check(manager);
    EXPECT_EQ(s.state, UpdateAvailable);
    EXPECT_EQ(s.releaseUrl, "https://example.invalid/latest");
    // No installer asset: the install action opens the page.
    manager.installOrOpenUpdate();
    ASSERT_FALSE(opened_->list().empty());
    EXPECT_EQ(opened_->list().back(), "https://example.invalid/latest");
    // Opening the page leaves the state unchanged.
    EXPECT_EQ(manager.status().state, UpdateAvailable);
  }
}

// 420 bytes are the limit: 420 are kept whole, and 421 become the first 420 followed by "...".
TEST_F(UpdateManagerThreads, NotesLongerThan420BytesAreCut) {
  serve("notes421", route(200, R"({"tag_name":"v0.0.2","body":")" + std::string(421, 'n') + R"("})"));
  serve("notes420", route(200, R"({"tag_name":"v0.0.2","body":")" + std::string(420, 'n') + R"("})"));
  startServer();
  UpdateManager cut(environment("notes421", std::make_shared<FakePlatform>()));
  EXPECT_EQ(check(cut).releaseNotes, std::string(420, 'n') + "...");
  UpdateManager kept(environment("notes420", std::make_shared<FakePlatform>()));
  EXPECT_EQ(check(kept).releaseNotes, std::string(420, 'n'));
}

TEST_F(UpdateManagerThreads, ASecondCheckWhileOneRunsMakesNoRequest) {
  json::Value slow = route(200, releaseDoc("v0.0.1"));
  // The delay keeps the first check running while the second call is made.
  slow.set("delay", 1);
  serve("slow", slow);
  startServer();
  UpdateManager manager(environment("slow", std::make_shared<FakePlatform>()));
  manager.checkForUpdates();
  // This call comes while the first check runs and is dropped, as the single request counted below
  // shows.
  manager.checkForUpdates();
  EXPECT_EQ(manager.status().state, Checking);
  EXPECT_EQ(manager.status().message, "Checking for updates...");
  EXPECT_EQ(waitSettled(manager).state, UpToDate);
  EXPECT_EQ(requestsFor("/repos/o/slow/releases/latest"), 1u);
}

// The user's case: a server with a valid certificate that sends its answer
// at 2 bytes a second. The check ends by its deadline and says so, and the
// next check is not refused.
TEST_F(UpdateManagerThreads, ACheckOfADrippingServerTimesOutAndTheNextCheckRuns) {
  json::Value drip = route(200, releaseDoc("v0.0.2"));
  drip.set("rate", 2);
  serve("drip", drip);
  // With no fine repository answer served, the manager's second check falls back on the drip route
  // again.
  serve("fine", route(200, releaseDoc("v0.0.2")));
  startServer();
  // shortDeadlines comes after startServer because it copies the policy that holds the CA file.
  shortDeadlines();
  UpdateManager manager(environment("drip", std::make_shared<FakePlatform>()));
  manager.checkForUpdates();
  EXPECT_EQ(manager.status().state, Checking);
  const UpdateStatus s = waitSettled(manager);
  EXPECT_EQ(s.state, CheckFailed);
  EXPECT_EQ(s.message, "The update check timed out after 2 seconds.");
  EXPECT_EQ(s.latestVersion, "") << "nothing of the cut-off answer is taken";

  // The second check starts even though the first timed out, and it times out again, for two
  // requests in all.
  manager.checkForUpdates();
  EXPECT_EQ(manager.status().state, Checking) << "a check after a timed-out one runs";
  EXPECT_EQ(waitSettled(manager).state, CheckFailed);
  EXPECT_EQ(requestsFor("/repos/o/drip/releases/latest"), 2u);
}

// The exact bytes of this body are compared with the file written by the download.
const std::string kInstaller = "MZ" + std::string(200000, 'z');

// A release whose setup installer (listed after an .msix and an .exe) lives
// on the test server.
const char* kAssets = R"([
    {"name":"Zorvane.msix","browser_download_url":"{https}/files/Zorvane.msix"},
    {"name":"Zorvane.exe","browser_download_url":"{https}/files/Zorvane.exe"},
    {"name":"Zorvane-0.0.2-Setup.exe","browser_download_url":"{https}/files/setup?token=1"}])";

// SetUp serves every repository these tests use and starts the server, so each test only builds
// its manager.
class UpdateDownloadThreads : public UpdateManagerThreads {
 protected:
  void SetUp() override {
    serve("r", route(200, releaseDoc("v0.0.2", kAssets)));
    serveFile("/files/setup?token=1", route(200, kInstaller));
    // The "gone" asset points at a target the server has no route for, so the download gets a 404.
    serve("gone", route(200, releaseDoc("v0.0.2", R"([{"name":"x-Setup.exe","browser_download_url":"{https}/gone"}])")));
    // The odd name points at the real setup file, so only the stored name differs from the main
    // release.
    serve("odd-name", route(200, releaseDoc("v0.0.2",
        R"([{"name":"../../CON.msix","browser_download_url":"{https}/files/setup?token=1"}])")));
    // At 2 bytes a second this 390-byte body would take 195 seconds, well past the 2-second
    // deadline.
    json::Value drip = route(200, "MZ" + std::string(388, 'd'));
    drip.set("rate", 2);
    serveFile("/files/drip-Setup.exe", drip);
    serve("drip-asset", route(200, releaseDoc("v0.0.2",
        R"([{"name":"Zorvane-drip-Setup.exe","browser_download_url":"{https}/files/drip-Setup.exe"}])")));
    startServer();
  }

  // Checks, then downloads; returns the status once the download settled.
  UpdateStatus download(UpdateManager& manager) {
    // A download is only offered once a check has found a newer release.
    EXPECT_EQ(check(manager).state, UpdateAvailable);
    manager.installOrOpenUpdate();
    return waitSettled(manager);
  }

  // The download's own folder: made new under the temporary folder for this
  // download, owner-only, named Zorvane-Update-<16 hex digits>.
  void expectFreshFolder(const std::filesystem::path& installer, const std::string& name) {
    EXPECT_EQ(installer.filename(), name);
    const std::filesystem::path folder = installer.parent_path();
    EXPECT_EQ(folder.parent_path(), temp_.path());
    const std::string folderName = folder.filename().string();
    // An rfind at position 0 that returns 0 means the name starts with the prefix.
    EXPECT_EQ(folderName.rfind("Zorvane-Update-", 0), 0u) << folderName;
    EXPECT_EQ(folderName.size(), std::string("Zorvane-Update-").size() + 16) << folderName;
    EXPECT_EQ(test::modeOf(folder), 0700u);
    // symlink_status does not follow links, so a planted link in the installer's place would fail
    // this check.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(installer)));
  }

  // Every download folder under the temporary folder.
  std::vector<std::filesystem::path> downloadFolders() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
      if (entry.path().filename().string().rfind("Zorvane-Update-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  }
};

TEST_F(UpdateDownloadThreads, AVerifiedDownloadIsStartedAndLaunchInstallerChecksItAgain) {
  auto platform = std::make_shared<FakePlatform>();
  UpdateManager manager(environment("r", platform));
  const UpdateStatus checked = check(manager);
  EXPECT_EQ(checked.assetName, "Zorvane-0.0.2-Setup.exe");
  EXPECT_EQ(checked.assetUrl, server_.httpsUrl("/files/setup?token=1"));

  manager.installOrOpenUpdate();
  // Opening the installer comes after verification, so once the opened list is no longer empty the
  // status is final.
  ASSERT_TRUE(test::waitFor([&] { return !opened_->list().empty(); }, 60s));
  const UpdateStatus s = manager.status();
  const std::string path = s.installerPath;
  expectFreshFolder(path, "Zorvane-0.0.2-Setup.exe");
  EXPECT_EQ(s.state, ReadyToInstall);
  EXPECT_EQ(s.progress, 1.0f);
  EXPECT_EQ(s.message, "Downloaded Zorvane-0.0.2-Setup.exe. Launching installer...");
  EXPECT_EQ(test::readText(path), kInstaller);
  EXPECT_EQ(opened_->list(), std::vector<std::string>{path});
  // The check is given the exact written path and the configured publisher.
  EXPECT_EQ(platform->checked(), std::vector<std::string>{path + " by " + kPublisher});

  // "Launch installer": no second download, a second check before the start.
  manager.installOrOpenUpdate();
  ASSERT_TRUE(test::waitFor([&] { return opened_->list().size() == 2; }, 60s));
  EXPECT_EQ(platform->checked().size(), 2u);
  // The file was requested only once, so the second launch reused the downloaded file.
  EXPECT_EQ(requestsFor("/files/setup?token=1"), 1u);
  EXPECT_EQ(manager.status().state, ReadyToInstall);
}

TEST_F(UpdateDownloadThreads, AnInstallerThatFailsVerificationIsNeverStarted) {
  struct Case {
    const char* name;
    std::shared_ptr<IUpdatePlatform> platform;
    std::string publisher;
    std::string reason;
  };
  // With an empty publisher the manager refuses by itself and never asks the platform.
  const std::vector<Case> cases = {
      {"signature refused", std::make_shared<FakePlatform>(false, false), kPublisher,
       "the signature names another publisher"},
      {"no publisher configured", std::make_shared<FakePlatform>(), "",
       "this build names no publisher to check it against"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateManager manager(environment("r", c.platform, c.publisher));
    // The download publishes state 5 first; the refusal follows.
    EXPECT_EQ(check(manager).state, UpdateAvailable);
    manager.installOrOpenUpdate();
    // The wait is for CheckFailed in particular, because the status passes through other states on
    // the way.
    ASSERT_TRUE(test::waitFor([&] { return manager.status().state == CheckFailed; }, 60s));
    const UpdateStatus s = manager.status();
    EXPECT_EQ(s.message,
              "The downloaded installer could not be verified (" + c.reason + "), so it was not started.");
    EXPECT_TRUE(opened_->list().empty());
    // Nothing of the refused download stays behind.
    EXPECT_EQ(s.installerPath, "");
    EXPECT_TRUE(downloadFolders().empty());
  }
  // Only the second case's platform is inspected, since it is the one the manager must never have
  // asked.
  if (auto* fake = dynamic_cast<FakePlatform*>(cases[1].platform.get())) {
    EXPECT_TRUE(fake->checked().empty()) << "without a publisher nothing is even offered to the check";
  }
}

TEST_F(UpdateDownloadThreads, AFailedDownloadEndsInState6AndNamesAreMadeSafe) {
  UpdateManager gone(environment("gone", std::make_shared<FakePlatform>()));
  const UpdateStatus failed = download(gone);
  EXPECT_EQ(failed.state, CheckFailed);
  // A failed download leaves no folder behind and opens nothing.
  EXPECT_EQ(failed.message, "Download failed (HTTP 404)");
  EXPECT_TRUE(opened_->list().empty());
  EXPECT_TRUE(downloadFolders().empty());

  UpdateManager odd(environment("odd-name", std::make_shared<FakePlatform>()));
  // The status keeps the asset's raw name, and only the stored file name is changed.
  EXPECT_EQ(check(odd).assetName, "../../CON.msix");
  odd.installOrOpenUpdate();
  ASSERT_TRUE(test::waitFor([&] { return !opened_->list().empty(); }, 60s));
  // Inside the download's own folder, still an .msix.
  expectFreshFolder(opened_->list().front(), "_.._CON.msix");
}

// Another user of a shared temporary folder plants links under the names a
// download used to take (/tmp/Zorvane-Update/<asset>): the download goes to a
// folder of its own and writes through none of them.
TEST_F(UpdateDownloadThreads, PlantedLinksInTheTemporaryFolderAreNeverWrittenThrough) {
  const std::filesystem::path victim = temp_.path() / "victim.txt";
  test::writeText(victim, "the user's own file");
  // Two links are planted: a file link in a fixed folder under the installer's name, and a
  // directory link named like a download folder.
  std::filesystem::create_directories(temp_.path() / "Zorvane-Update");
  std::filesystem::create_symlink(victim, temp_.path() / "Zorvane-Update" / "Zorvane-0.0.2-Setup.exe");
  std::filesystem::create_directory_symlink(temp_.path() / "Zorvane-Update", temp_.path() / "Zorvane-Update-link");

  UpdateManager manager(environment("r", std::make_shared<FakePlatform>(false, false)));
  EXPECT_EQ(check(manager).state, UpdateAvailable);
  manager.installOrOpenUpdate();
  ASSERT_TRUE(test::waitFor([&] { return manager.status().state == CheckFailed; }, 60s));
  // The download did run, once, into a folder of its own.
  EXPECT_EQ(requestsFor("/files/setup?token=1"), 1u);
  EXPECT_EQ(test::readText(victim), "the user's own file");
  EXPECT_TRUE(std::filesystem::is_symlink(temp_.path() / "Zorvane-Update" / "Zorvane-0.0.2-Setup.exe"));
  // Refused by the check: the download and its folder are gone, the planted
  // links are left as they were.
  std::vector<std::filesystem::path> left = downloadFolders();
  // The only match left is the planted directory link, because the refused download's folder was
  // removed.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].filename(), "Zorvane-Update-link");
}

// The user's case: 390 bytes of installer at 2 bytes a second. The download
// ends by its deadline, says so, leaves nothing behind, and the next check
// runs.
TEST_F(UpdateDownloadThreads, ADownloadFromADrippingServerTimesOutAndLeavesNothing) {
  // This comes after SetUp's startServer, so the CA file is kept.
  shortDeadlines();
  UpdateManager manager(environment("drip-asset", std::make_shared<FakePlatform>()));
  EXPECT_EQ(check(manager).state, UpdateAvailable);
  manager.installOrOpenUpdate();
  // installOrOpenUpdate returns at once with the download running on its own thread.
  EXPECT_EQ(manager.status().state, Downloading);
  EXPECT_EQ(manager.status().message, "Downloading Zorvane-drip-Setup.exe...");
  const UpdateStatus s = waitSettled(manager);
  EXPECT_EQ(s.state, CheckFailed);
  EXPECT_EQ(s.message, "The update download timed out after 2 seconds.");
  EXPECT_EQ(s.installerPath, "");
  EXPECT_TRUE(opened_->list().empty());
  EXPECT_TRUE(downloadFolders().empty());
  EXPECT_EQ(requestsFor("/files/drip-Setup.exe"), 1u);

  // After a timed-out download, the next check runs and finds the release again.
  manager.checkForUpdates();
  EXPECT_EQ(manager.status().state, Checking);
  EXPECT_EQ(waitSettled(manager).state, UpdateAvailable);
}

// Where no installer signature can be checked (this system), the card links
// to the release page and nothing is downloaded.
TEST_F(UpdateDownloadThreads, WithoutASignatureCheckNothingIsDownloaded) {
  const std::filesystem::path victim = temp_.path() / "victim.txt";
  test::writeText(victim, "the user's own file");
  std::filesystem::create_directories(temp_.path() / "Zorvane-Update");
  std::filesystem::create_symlink(victim, temp_.path() / "Zorvane-Update" / "Zorvane-0.0.2-Setup.exe");

  // The real platform on this system cannot check signatures, so the check clears the asset fields
  // and the install action opens the release's own page.
  UpdateManager manager(environment("r", makeUpdatePlatform()));
  const UpdateStatus s = check(manager);
  EXPECT_EQ(s.state, UpdateAvailable);
  EXPECT_EQ(s.assetUrl, "");
  EXPECT_EQ(s.assetName, "");
  EXPECT_EQ(s.releaseUrl, "https://example.invalid/r/v2");
  manager.installOrOpenUpdate();
  EXPECT_EQ(opened_->list(), std::vector<std::string>{"https://example.invalid/r/v2"});
  EXPECT_EQ(manager.status().state, UpdateAvailable);
  // No request reached the installer file, and the planted link was never followed.
  EXPECT_EQ(requestsFor("/files/setup?token=1"), 0u);
  EXPECT_EQ(test::readText(victim), "the user's own file");
  EXPECT_TRUE(downloadFolders().empty());
}

TEST_F(UpdateDownloadThreads, AStoreInstallationOnlyEverOpensTheStore) {
  // A packaged installation knows it is a store installation before any check, and its release
  // link is built from storeProductId.
  UpdateManager manager(environment("r", std::make_shared<FakePlatform>(true)));
  EXPECT_TRUE(manager.status().storeInstall);
  EXPECT_EQ(manager.status().releaseUrl, "ms-windows-store://pdp/?productid=9TESTPRODUCT");
  const UpdateStatus s = check(manager);
  EXPECT_EQ(s.state, UpdateAvailable);
  // The store installation drops the assets, so no download is ever possible.
  EXPECT_EQ(s.assetUrl, "");
  EXPECT_EQ(s.assetName, "");
  EXPECT_EQ(s.releaseUrl, "ms-windows-store://pdp/?productid=9TESTPRODUCT");
  manager.installOrOpenUpdate();
  EXPECT_EQ(opened_->list(), std::vector<std::string>{"ms-windows-store://pdp/?productid=9TESTPRODUCT"});
  EXPECT_EQ(manager.status().state, UpdateAvailable);
  EXPECT_EQ(requestsFor("/files/setup?token=1"), 0u);
}

}  // namespace
}  // namespace zorvane::ui
