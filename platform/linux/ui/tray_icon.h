#pragma once
// The Linux stand-in for the notification-area icon: no desktop icon, but
// the same tooltip, menu and visibility as the Windows icon keeps, for
// tests, and the icon's clicks and menu commands as calls. Its pump serves
// the single-instance channel: a later start's "show" reaches onShow and is
// then answered, as the activation message reaches the Windows icon's
// window and is answered there.

#include <memory>
#include <string>
#include <vector>

#include "app/src/ui/tray/tray_icon.h"
#include "app/src/ui/tray/tray_rules.h"
#include "platform/linux/ui/instance_channel.h"

namespace zorvane::ui {

class StandInTrayIcon final : public TrayIcon {
 public:
  explicit StandInTrayIcon(TrayCallbacks callbacks);
  ~StandInTrayIcon() override;

  void setStatus(const std::string& text, bool windowVisible) override;
  void pump() override;
  // No desktop icon shows the status; a later start's "show" wakes the loop.
  bool showsStatus() const override { return false; }

  const std::u16string& tooltip() const { return tooltip_; }
  const std::string& statusText() const { return statusText_; }
  bool windowVisible() const { return windowVisible_; }
  // Times the tooltip was handed to the (absent) shell.
  int tooltipUpdates() const { return tooltipUpdates_; }
  std::vector<TrayMenuItem> menu() const { return trayMenu(statusText_, windowVisible_); }
  // Whether this icon took over the single-instance channel.
  bool listening() const { return listener_ != nullptr; }

  // A message of the icon's window, as the shell would send it.
  void notify(std::uint32_t message, std::uint64_t lParam);
  // The menu was opened and closed with this command (0: dismissed).
  void choose(int command);

 private:
  void run(TrayAction action);

  TrayCallbacks callbacks_;
  std::string statusText_;
  bool windowVisible_ = true;
  std::u16string tooltip_ = u"Zorvane";
  int tooltipUpdates_ = 0;
  std::unique_ptr<instance::ShowListener> listener_;
};

}  // namespace zorvane::ui
