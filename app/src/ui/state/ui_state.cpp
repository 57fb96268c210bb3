/*
 * Holds the window's toast and edit-buffer state. showToast is the base of every toast: it
 * replaces the text, error flag and deadline and drops any awaited result. The other toast methods
 * call it first and then lengthen the deadline or attach what to await, so that order must stay.
 * In one frame, showStartNotices has to run before showNewNotices for the new notices to be put
 * below the start's.
 */
#include "app/src/ui/state/ui_state.h"

#include <utility>

#include "app/src/ui/text/utf8_text.h"

namespace zorvane::ui {

// Ties the buffer to the constant, so resizing displayNameEdit alone fails the build.
static_assert(sizeof(UiState::displayNameEdit) == kDisplayNameEditBytes + 1);

void UiState::showToast(double now, std::string text, bool isError) {
  toastText = std::move(text);
  toastError = isError;
  toastUntil = now + kToastSeconds;
  // Dropped so that a result awaited by the replaced toast cannot take this one's place.
  toastAwaits = ToastAwaits{};
}

void UiState::showToastUntilResult(double now, std::string text, ToastAwaits awaits) {
  showToast(now, std::move(text), false);
  // Set after showToast, which clears it.
  toastAwaits = std::move(awaits);
}

void UiState::showStartNotices(double now, const core::AgentSnapshot& snapshot) {
  if (snapshot.startNotices.empty()) return;
  std::string text;
  for (const std::string& notice : snapshot.startNotices) text += (text.empty() ? "" : "\n") + notice;
  showToast(now, std::move(text), true);
  // Set after showToast, which set the shorter kToastSeconds deadline.
  toastUntil = now + kStartNoticeSeconds;
}

void UiState::showNewNotices(double now, const core::AgentSnapshot& snapshot) {
  std::string text;
  bool error = false;
  for (const core::AgentNotice& notice : snapshot.notices) {
    // Example: with noticesShown 3 and notices numbered 2, 4 and 5, only 4 and 5 are joined, and
    // noticesShown ends at 5.
    if (notice.number <= noticesShown) continue;
    text += (text.empty() ? "" : "\n") + notice.text;
    error = error || notice.error;
    noticesShown = notice.number;
  }
  if (text.empty()) return;
  // The start's notices shown in this same frame (the first) stay above.
  if (toastError && toastUntil == now + kStartNoticeSeconds && !toastText.empty()) {
    text = toastText + "\n" + text;
    error = true;
  }
  showToast(now, std::move(text), error);
  // They name files and what to do: as long as the start's notices.
  toastUntil = now + kStartNoticeSeconds;
}

void UiState::ensureConfigEdit(const core::Config& settings) {
  if (configEditLoaded) return;
  resetConfigEdit(settings);
}

void UiState::resetConfigEdit(const core::Config& settings) {
  configEdit = settings;
  copyToBuffer(displayNameEdit, settings.display_name);
  configEditLoaded = true;
}

void UiState::ensureConfigEdit(const core::AgentSnapshot& snapshot) { ensureConfigEdit(snapshot.config); }

void UiState::clearSceneEditor() {
  // A default-constructed UiState supplies each start value, making its own update manager as
  // well. sceneName is an array and is emptied directly.
  const UiState fresh;
  sceneName[0] = '\0';
  sceneTargetIndex = fresh.sceneTargetIndex;
  sceneSwitchMonitors = fresh.sceneSwitchMonitors;
  sceneMoveInput = fresh.sceneMoveInput;
  sceneMonitorInputs.clear();
  sceneAudioOutputIndex = fresh.sceneAudioOutputIndex;
  sceneClipboardMode = fresh.sceneClipboardMode;
  sceneDeckKey = fresh.sceneDeckKey;
}

}  // namespace zorvane::ui
