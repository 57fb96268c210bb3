#pragma once
// The update manager's OS facts besides the transfers.
//
// Does:
//   [X] tell whether the process runs as a Store (packaged) installation
//   [X] tell whether installer signatures can be checked here at all (where
//       they cannot, no installer is ever downloaded)
//   [X] check a downloaded installer's signature against the expected
//       publisher and start it only then, with the file held so that nobody
//       can change or delete it between the check and the start
// Not:
//   [ ] decide what to download or when: the update manager above does
//
// Implementations: platform/win/ui/update_platform.cpp (package identity,
// WinVerifyTrust), platform/linux/ui/update_platform.cpp (no package
// identity; no signature check exists there, so no installer is downloaded
// and every installer would fail it).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "zorvane/core/result.h"

namespace zorvane::ui {

class IUpdatePlatform {
 public:
  virtual ~IUpdatePlatform() = default;

  virtual bool packagedInstall() = 0;

  // False where no installer signature can be checked: the update card then
  // links to the release page and downloads nothing.
  virtual bool checksInstallers() = 0;

  // Opens installer without write or delete sharing, checks that its
  // signature is valid and names publisher, and only then calls start with
  // its path, still holding it open. Fails closed: an empty publisher, an
  // unreadable file, a missing or foreign signature are all failures (a short
  // reason), and start is not called.
  [[nodiscard]] virtual core::Status verifyAndStart(const std::filesystem::path& installer,
                                                    const std::string& publisher,
                                                    const std::function<void(const std::string&)>& start) = 0;
};

std::unique_ptr<IUpdatePlatform> makeUpdatePlatform();

}  // namespace zorvane::ui
