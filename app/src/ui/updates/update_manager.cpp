#include "app/src/ui/updates/update_manager.h"

#include <cstdint>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "app/src/ui/https/https.h"
#include "app/src/ui/state/ui_state.h"
#include "app/src/ui/updates/release_info.h"
#include "core/src/process/thread_name.h"
#include "zorvane/core/logger.h"

namespace zorvane::ui {

struct UpdateManager::Shared {
  explicit Shared(UpdateEnvironment env) : environment(std::move(env)) {}

  UpdateStatus copy() {
    std::lock_guard lock(mutex);
    return status;
  }
  void publish(UpdateStatus next) {
    std::lock_guard lock(mutex);
    status = std::move(next);
  }

  const UpdateEnvironment environment;
  std::mutex mutex;
  UpdateStatus status;
};

namespace {

using Shared = UpdateManager::Shared;

constexpr const char* kComponent = "updater";

constexpr const char* kDownloadFolderPrefix = "Zorvane-Update-";

// A folder of this download's own, made new under the temporary folder, so
// that nothing in it can have been prepared by anyone else (a link planted
// in a shared temporary folder under a name known in advance). On Windows
// the user's own temporary folder is the base, and the new folder takes its
// ACL.
std::optional<std::filesystem::path> freshDownloadFolder(const std::filesystem::path& base) {
  std::random_device device;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ device();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = kDownloadFolderPrefix;
    for (int i = 15; i >= 0; --i) name += kDigits[(value >> (4 * i)) & 0xF];
    const std::filesystem::path folder = base / name;
    std::error_code ec;
    // True only when this call made it: an existing folder, or a link to
    // one, is never taken.
    if (std::filesystem::create_directory(folder, ec)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
      return folder;
    }
  }
  return std::nullopt;
}

// Removes a download that will not be started, and the folder made for it.
void discardDownload(const std::filesystem::path& installer) {
  std::error_code ec;
  std::filesystem::remove(installer, ec);
  const std::filesystem::path folder = installer.parent_path();
  if (folder.filename().string().rfind(kDownloadFolderPrefix, 0) == 0) std::filesystem::remove(folder, ec);
}

void runCheck(const std::shared_ptr<Shared>& shared) {
  UpdateStatus s = shared->copy();
  const UpdateSource& source = shared->environment.source;
  std::string body;
  std::string error;
  int code = 0;
  const std::string path = "/repos/" + source.owner + "/" + source.repository + "/releases/latest";
  if (!httpsGet(source.apiHost, path, source.apiPort, true, body, code, error)) {
    s.state = CheckFailed;
    s.message = error.empty() ? "Could not check for updates." : error;
  } else if (code == 404) {
    s.state = UpToDate;
    s.latestVersion = s.currentVersion;
    s.message = s.storeInstall
                    ? "You're running Zorvane " + s.currentVersion + ". Check Microsoft Store for Store updates."
                    : "You're on the latest available version (" + s.currentVersion + ").";
  } else if (code >= 200 && code <= 299) {
    // Where no installer can be checked, none is downloaded: the card links
    // to the release page instead.
    const bool installable =
        !s.storeInstall && shared->environment.platform && shared->environment.platform->checksInstallers();
    const std::optional<ReleaseDocument> release = readReleaseDocument(body, source.releasePage, installable);
    if (!release) {
      s.state = CheckFailed;
      s.message = "Unexpected response from update server.";
    } else {
      const std::string& tag = release->tag;
      s.latestVersion = tag.empty() ? s.currentVersion : tag;
      s.releaseUrl = s.storeInstall ? storeLink(source) : release->page;
      s.releaseNotes = release->notes;
      s.assetUrl = release->assetUrl;
      s.assetName = release->assetName;

      if (!tag.empty() && compareVersions(tag, s.currentVersion) > 0) {
        s.state = UpdateAvailable;
        s.message = "Zorvane " + tag + " is available.";
        core::log(core::LogLevel::Info, kComponent, "update available: " + s.currentVersion + " -> " + tag);
      } else {
        s.state = UpToDate;
        s.message = "Zorvane " + s.currentVersion + " is up to date.";
      }
    }
  } else {
    s.state = CheckFailed;
    s.message = "Update check returned HTTP " + std::to_string(code);
  }
  shared->publish(std::move(s));
}

// Verifies the installer and starts it only when the check passed; a failure
// leaves the file unstarted and says so in state 6.
void verifyAndStart(const std::shared_ptr<Shared>& shared, const std::string& installerPath) {
  const UpdateEnvironment& env = shared->environment;
  std::string reason;
  if (env.source.publisher.empty()) {
    reason = "this build names no publisher to check it against";
  } else if (!env.platform) {
    reason = "no signature check is available";
  } else {
    const std::filesystem::path installer(std::u8string(installerPath.begin(), installerPath.end()));
    const core::Status verified = env.platform->verifyAndStart(installer, env.source.publisher, env.open);
    if (verified) return;
    reason = verified.error();
  }
  core::log(core::LogLevel::Warn, kComponent, "installer not started: " + reason);
  // An installer that will not be started is of no use to anyone left on
  // the disk.
  discardDownload(std::filesystem::path(std::u8string(installerPath.begin(), installerPath.end())));
  std::lock_guard lock(shared->mutex);
  shared->status.state = CheckFailed;
  shared->status.installerPath.clear();
  shared->status.message = "The downloaded installer could not be verified (" + reason + "), so it was not started.";
}

void runDownload(const std::shared_ptr<Shared>& shared, const std::string& assetUrl, const std::string& assetName) {
  const std::string fileName = safeInstallerName(assetName);
  std::filesystem::path base = shared->environment.tempFolder;
  std::error_code ec;
  if (base.empty()) base = std::filesystem::temp_directory_path(ec);
  bool ok = false;
  std::string error;
  std::filesystem::path target;
  const std::optional<std::filesystem::path> folder =
      !ec && !base.empty() ? freshDownloadFolder(base) : std::optional<std::filesystem::path>();
  if (folder) {
    target = *folder / std::filesystem::path(std::u8string(fileName.begin(), fileName.end()));
    ok = downloadFile(
        assetUrl, target,
        [&shared](float progress) {
          std::lock_guard lock(shared->mutex);
          shared->status.progress = progress;
        },
        error);
  }
  UpdateStatus s = shared->copy();
  if (!ok) {
    if (folder) discardDownload(target);
    s.state = CheckFailed;
    s.message = error.empty() ? "Update download failed." : error;
    shared->publish(std::move(s));
    return;
  }
  const std::u8string path = target.u8string();
  s.state = ReadyToInstall;
  s.progress = 1;
  s.installerPath.assign(path.begin(), path.end());
  s.message = "Downloaded " + fileName + ". Launching installer...";
  const std::string installerPath = s.installerPath;
  shared->publish(std::move(s));
  verifyAndStart(shared, installerPath);
}

// Runs work on a detached thread; when no thread can be made, onFailure
// tells the user instead.
template <class Work, class OnFailure>
void startDetached(Work work, OnFailure onFailure) {
  try {
    std::thread([work = std::move(work)]() mutable {
      core::process::nameThisThread("zv-update");
      work();
    }).detach();
  } catch (const std::system_error&) {
    onFailure();
  }
}

}  // namespace

UpdateEnvironment defaultUpdateEnvironment() {
  UpdateEnvironment env;
  env.source = defaultUpdateSource();
  env.platform = makeUpdatePlatform();
  env.open = [](const std::string& target) { openExternal(target); };
  return env;
}

std::shared_ptr<UpdateManager> makeUpdateManager() {
  return std::make_shared<UpdateManager>(defaultUpdateEnvironment());
}

UpdateManager::UpdateManager(UpdateEnvironment environment)
    : shared_(std::make_shared<Shared>(std::move(environment))) {
  UpdateStatus& s = shared_->status;
  const UpdateEnvironment& env = shared_->environment;
  s.storeInstall = env.platform && env.platform->packagedInstall();
  s.releaseUrl = s.storeInstall ? storeLink(env.source) : env.source.releasePage;
}

UpdateStatus UpdateManager::status() const { return shared_->copy(); }

void UpdateManager::setStatus(UpdateStatus next) { shared_->publish(std::move(next)); }

void UpdateManager::checkForUpdates() {
  {
    std::lock_guard lock(shared_->mutex);
    UpdateStatus& s = shared_->status;
    if (s.state == Checking || s.state == Downloading) return;
    s.state = Checking;
    s.message = "Checking for updates...";
    s.progress = 0;
  }
  std::shared_ptr<Shared> shared = shared_;
  startDetached([shared] { runCheck(shared); },
                [shared] {
                  std::lock_guard lock(shared->mutex);
                  shared->status.state = CheckFailed;
                  shared->status.message = "Could not check for updates.";
                });
}

void UpdateManager::installOrOpenUpdate() {
  const UpdateStatus s = status();
  const UpdateEnvironment& env = shared_->environment;
  auto open = [&env](const std::string& target) {
    if (env.open) env.open(target);
  };
  if (s.storeInstall) {
    open(storeLink(env.source));
    return;
  }
  if (s.assetUrl.empty() || !env.platform || !env.platform->checksInstallers()) {
    open(s.releaseUrl.empty() ? env.source.releasePage : s.releaseUrl);
    return;
  }
  std::shared_ptr<Shared> shared = shared_;
  if (s.state == ReadyToInstall && !s.installerPath.empty()) {
    // The file may have changed since it was checked: check it again. The
    // check can take a while (certificate chains), so not on the UI thread.
    const std::string path = s.installerPath;
    startDetached([shared, path] { verifyAndStart(shared, path); }, [] {});
    return;
  }
  if (s.state == Downloading) return;
  {
    std::lock_guard lock(shared_->mutex);
    UpdateStatus& live = shared_->status;
    // Another call may have started a download since the copy was taken.
    if (live.state == Downloading) return;
    live.state = Downloading;
    live.progress = 0;
    live.message = "Downloading " + s.assetName + "...";
  }
  const std::string url = s.assetUrl;
  const std::string name = s.assetName;
  startDetached([shared, url, name] { runDownload(shared, url, name); },
                [shared] {
                  std::lock_guard lock(shared->mutex);
                  shared->status.state = CheckFailed;
                  shared->status.message = "Update download failed.";
                });
}

}  // namespace zorvane::ui
