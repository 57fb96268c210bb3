#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "platform/linux/ui/tray_icon.h"

#include "zorvane/core/logger.h"

namespace zorvane::ui {

StandInTrayIcon::StandInTrayIcon(TrayCallbacks callbacks) : callbacks_(std::move(callbacks)) {
  // Only the lock holder serves the channel: a screenshot run beside a
  // running program must not take its socket.
  if (const instance::Paths* held = instance::heldPaths()) {
    core::Result<std::unique_ptr<instance::ShowListener>> listener = instance::ShowListener::open(held->socket, callbacks_.onWake);
    if (listener) {
      listener_ = std::move(*listener);
    } else {
      core::log(core::LogLevel::Warn, "agent", "a second start cannot show this window: " + listener.error());
    }
  }
}

StandInTrayIcon::~StandInTrayIcon() = default;

void StandInTrayIcon::setStatus(const std::string& text, bool windowVisible) {
  if (text == statusText_ && windowVisible == windowVisible_) return;
  statusText_ = text;
  windowVisible_ = windowVisible;
  tooltip_ = trayTooltip(statusText_);
  ++tooltipUpdates_;
}

void StandInTrayIcon::pump() {
  if (!listener_) return;
  (void)listener_->poll([this] { run(TrayAction::Show); });
}

void StandInTrayIcon::notify(std::uint32_t message, std::uint64_t lParam) {
  // No shell restarts here, so no "TaskbarCreated" message.
  run(trayMessageAction(message, lParam, 0));
}

void StandInTrayIcon::choose(int command) { run(trayCommandAction(command)); }

void StandInTrayIcon::run(TrayAction action) {
  switch (action) {
    case TrayAction::Show:
      if (callbacks_.onShow) callbacks_.onShow();
      break;
    case TrayAction::Toggle:
      if (callbacks_.onToggle) callbacks_.onToggle();
      break;
    case TrayAction::Quit:
      if (callbacks_.onQuit) callbacks_.onQuit();
      break;
    case TrayAction::ShowMenu:  // the menu is read through menu() and answered through choose()
    case TrayAction::Readd:
    case TrayAction::Default:
    case TrayAction::None: break;
  }
}

std::unique_ptr<TrayIcon> makeTrayIcon(TrayCallbacks callbacks) {
  return std::make_unique<StandInTrayIcon>(std::move(callbacks));
}

}  // namespace zorvane::ui
