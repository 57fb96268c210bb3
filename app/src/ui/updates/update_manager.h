#pragma once
// The update manager: whether a newer release exists, and installing it.
// The window holds one (UiState::updates); the UI thread reads copies of its
// status.
//
// A check and a download each run on a detached thread of their own. They
// work on a copy of the status without the lock and publish the whole record
// at the end; the state they share lives in one reference-counted record that
// every worker holds, so it outlives the manager for as long as a worker runs.
// A downloaded installer is started only after its signature names the
// expected publisher (update_platform.h); everything else fails closed.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/src/ui/updates/update_platform.h"
#include "app/src/ui/updates/update_source.h"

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

// What the manager talks to. makeUpdateManager() (ui_state.h) builds it from
// the build's settings and this system's ports; tests build managers of
// their own with a loopback source and stand-ins for the opener and the
// platform.
struct UpdateEnvironment {
  UpdateSource source;
  std::shared_ptr<IUpdatePlatform> platform;
  std::function<void(const std::string&)> open;  // the system's opener (openExternal)
  std::filesystem::path tempFolder;              // empty: the system's temporary folder
};

UpdateEnvironment defaultUpdateEnvironment();

class UpdateManager {
 public:
  explicit UpdateManager(UpdateEnvironment environment);

  UpdateStatus status() const;
  // Replaces the whole record; the worker threads publish through it.
  void setStatus(UpdateStatus next);

  void checkForUpdates();
  void installOrOpenUpdate();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace zorvane::ui
