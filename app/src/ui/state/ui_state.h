#pragma once
// Everything the desktop window remembers that is not the agent's: the open
// page and modal, the theme flag, the toast, the edit buffers of pages and
// modals, among them the settings edit copy, and the update manager. main
// owns the one instance; it is used on the UI thread only, except
// ravOzeradeMonitor (below).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "zorvane/core/agent_snapshot.h"
#include "zorvane/core/config.h"

namespace zorvane::ui {

class UpdateManager;
// An update manager over the build's settings and this system's ports
// (update_manager.cpp); nothing is checked until the user asks.
std::shared_ptr<UpdateManager> makeUpdateManager();

// The values of UiState::page: a page, and for Utilities and Settings a tab.
enum Page : int {
  PageHome = 0,
  PageDisplays = 1,
  PageComputers = 2,
  PageInput = 3,
  PageUtilitiesOverview = 4,
  PageUtilitiesAudio = 5,
  PageUtilitiesScenes = 6,
  PageUtilitiesStreamDeck = 7,
  PageSettingsGeneral = 8,
  PageSettingsDiagnostics = 9,
  PageSettingsLogs = 10,
};

// The values of UiState::modal.
enum ModalId : int {
  ModalNone = 0,
  ModalWorkstation = 1,
  ModalNetworkDisplay = 2,
  ModalAllowMonitorSwitching = 3,
};

// How long a toast stays, in seconds of frame time.
inline constexpr double kToastSeconds = 3.8;
// How long the start's notices stay: they name files and folders to read.
inline constexpr double kStartNoticeSeconds = 20.0;

// What a toast tells of that is still under way. When the snapshot shows
// how it ended, that result takes the toast's place: a toast the result has
// made untrue ("Switching to HDMI 1" once the card says it switched) is not
// left standing for the rest of its time, and a result that comes after the
// toast's time is still told.
struct ToastAwaits {
  enum class Kind { Nothing, MonitorSwitch, Scene };
  Kind kind = Kind::Nothing;
  // The monitor's id, the scene's id.
  std::string key;
  // What the snapshot showed when the toast was shown (the last switch
  // record's start, the last scene's summary), so that an earlier result is
  // not taken for this one's.
  std::int64_t switchStartedMs = 0;
  bool hadScene = false;
  bool sceneOk = false;
  std::string sceneSummary;
  // The scene was seen running since.
  bool seenRunning = false;
};

// Bytes of the display name kept in its edit buffer (the buffer less its NUL).
inline constexpr std::size_t kDisplayNameEditBytes = 95;

struct UiState {
  int page = PageHome;
  int modal = ModalNone;
  bool dark = true;
  std::string toastText;
  bool toastError = false;
  double toastUntil = 0;
  ToastAwaits toastAwaits;
  // The agent's start notices were shown once, in the first frame drawn.
  bool startNoticesShown = false;
  // The number of the last of the agent's notices shown as a toast.
  std::uint64_t noticesShown = 0;
  std::string inputSwitchMonitor;
  std::uint16_t inputSwitchValue = 0;
  std::map<std::string, std::uint16_t> workstationInputs;
  bool workstationAutoHandoff = true;
  // The workstation dialog's monitor writes wait for the user's consent in
  // the "Allow monitor switching?" dialog.
  bool workstationWritesPending = false;
  int ravOzeradeResolutionIndex = 1;
  int ravOzeradeRefreshIndex = 1;
  bool ravOzeradeEnabled = false;
  std::string selectedMonitor;
  char manualHost[128] = {};
  int manualPort = 47803;
  char sceneName[96] = {};
  int sceneTargetIndex = 0;
  bool sceneSwitchMonitors = false;
  bool sceneMoveInput = true;
  std::map<std::string, std::uint16_t> sceneMonitorInputs;
  int sceneAudioOutputIndex = 0;
  int sceneClipboardMode = 0;
  int sceneDeckKey = 0;
  int selectedDeckKey = 0;
  char logFilter[64] = {};
  bool logFollow = true;
  bool showNotices = false;
  bool configEditLoaded = false;
  core::Config configEdit;
  char displayNameEdit[96] = {};
  int ravOzeradeResolution = 0;
  // Read by the network-display receiver handler on the agent's network
  // thread while the modal writes it on the UI thread.
  std::atomic<int> ravOzeradeMonitor{2};
  char ravOzeradeHost[128] = {};
  // Whether a newer release exists, and installing it: the top bar's badge
  // and the Settings card show its status. Its checks and downloads run on
  // threads of their own, which keep what they publish to alive.
  std::shared_ptr<UpdateManager> updates = makeUpdateManager();

  // Shows text as the toast until now + kToastSeconds, replacing any toast
  // shown, which then gets no time of its own left.
  void showToast(double now, std::string text, bool isError);
  // The same for a toast about something under way, which its result
  // replaces once the snapshot shows it (followToastResults).
  void showToastUntilResult(double now, std::string text, ToastAwaits awaits);
  // Shows the snapshot's start notices as an error toast that stays
  // kStartNoticeSeconds; nothing when there are none.
  void showStartNotices(double now, const core::AgentSnapshot& snapshot);
  // Shows the snapshot's notices not shown yet as one toast that stays
  // kStartNoticeSeconds (an error toast when any of them is an error), below
  // the start's notices when those were shown in the same frame; nothing
  // when there are none.
  void showNewNotices(double now, const core::AgentSnapshot& snapshot);

  // Takes the agent's settings as the edit copy the first time only, so the
  // user's edits survive the snapshots of later frames. The display name
  // goes into displayNameEdit cut to 95 bytes at a character boundary.
  void ensureConfigEdit(const core::Config& settings);
  // The same with the settings copy of the frame's snapshot.
  void ensureConfigEdit(const core::AgentSnapshot& snapshot);
  // Takes the agent's settings as the edit copy again, the display name's
  // buffer with it, as after a save the agent refused.
  void resetConfigEdit(const core::Config& settings);

  // Puts every field of the new-scene editor back to its start value, as
  // after a scene was saved.
  void clearSceneEditor();
};

}  // namespace zorvane::ui
