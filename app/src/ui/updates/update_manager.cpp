#include "app/src/ui/updates/update_manager.h"

#include <utility>

namespace zorvane::ui {

UpdateManager& UpdateManager::instance() {
  static UpdateManager manager;
  return manager;
}

UpdateStatus UpdateManager::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void UpdateManager::setStatus(UpdateStatus next) {
  std::lock_guard lock(mutex_);
  status_ = std::move(next);
}

// The release check and the installer download come with their own change.
void UpdateManager::checkForUpdates() {}
void UpdateManager::installOrOpenUpdate() {}

}  // namespace zorvane::ui
