#pragma once
// The update manager: whether a newer release exists, and installing it.
// One process-wide object; the UI thread reads copies of its status.

#include <mutex>
#include <string>

namespace zorvane::ui {

enum UpdateState : int {
  ReadyToCheck = 0,
  Checking = 1,
  UpToDate = 2,
  UpdateAvailable = 3,
  Downloading = 4,
  ReadyToInstall = 5,
  CheckFailed = 6,
};

struct UpdateStatus {
  int state = ReadyToCheck;
  bool storeInstall = false;
  std::string currentVersion = "0.0.1";
  std::string latestVersion;
  std::string releaseUrl;
  std::string assetUrl;
  std::string assetName;
  std::string releaseNotes;
  std::string installerPath;
  std::string message;
  float progress = 0;
};

class UpdateManager {
 public:
  static UpdateManager& instance();

  UpdateStatus status() const;
  // Replaces the whole record; the worker threads publish through it.
  void setStatus(UpdateStatus next);

  void checkForUpdates();
  void installOrOpenUpdate();

 private:
  UpdateManager() = default;

  mutable std::mutex mutex_;
  UpdateStatus status_;
};

}  // namespace zorvane::ui
