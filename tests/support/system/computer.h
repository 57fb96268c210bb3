#pragma once
// One computer of the system tests: the real ZorvaneApp program (the build's
// bin/zorvaneapp) in a network namespace of a NamespaceLan, on an Xvfb of its
// own, with its own data folder (XDG_DATA_HOME), settings folder
// (XDG_CONFIG_HOME), runtime folder (XDG_RUNTIME_DIR), home and simulated
// devices (docs/simulated-devices.md), all in a temporary folder of its own.
// It is driven only as a person drives it: through its window, with
// xdotool (XTEST) on its Xvfb. The test looks at the window's pictures and
// at the files a person could look at: the data folder and the simulated
// devices' files.
//
//   auto a = Computer::make(lan, 0, "PC A", reader, reason, skip);
//   a->setSetting("allow_monitor_writes", true);
//   a->setDevice(Computer::Device::Monitors, fixtureText);
//   ASSERT_TRUE(a->start());
//   ASSERT_TRUE(a->openPage("Computers"));
//   ASSERT_TRUE(a->clickText("Codes match", kButton));
//
// How a control is found: by its label, read off the window's picture with
// the window's own fonts (tests/support/ui/screen_text.h) in the face and
// size the widget kit draws that kind of control with (kButton, kChip, ...
// below); where the same text is also a card's value, by its being drawn on
// a fill of its own (clickControl); a combo box by the form label above it;
// a switch by the label of its row and the switch's own colours to the
// right of it on that row (the widget kit draws a row's switch at the row's
// right end, in the palette's toggle colours). Nothing is clicked at a place
// the picture does not show the control at.
//
// How input is given: the pointer is moved onto the control and left there
// while a frame passes, the button is pressed, held while a frame passes,
// and released: the window waits up to 0.1 s for events between frames
// (0.25 s while hidden), and Dear ImGui sees a press only in a frame.

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/net/namespace_lan.h"
#include "tests/support/process/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/screen_text.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11/xvfb.h"
#include "zorvane/core/json_value.h"

namespace zorvane::test {

class Computer {
 public:
  enum class Device { Monitors, Audio, Clipboard, Input };

  // Computer `index` of the LAN, named `name` (its display name), with its
  // Xvfb running and its own copy of the sample devices that scripts/run
  // --sim gives (tests/platform/sim/fixtures/samples: two monitors, three
  // audio endpoints, a clipboard with text, a keyboard and mouse); null
  // with the reason when that cannot be had (skip: this machine has no
  // Xvfb).
  static std::unique_ptr<Computer> make(const NamespaceLan& lan, int index, const std::string& name,
                                        ScreenText& reader, std::string& reason, bool& skip);
  ~Computer();  // ends the program (SIGKILL when it does not end) and the Xvfb
  Computer(const Computer&) = delete;
  Computer& operator=(const Computer&) = delete;

  const std::string& name() const { return name_; }
  int index() const { return index_; }
  std::string address() const { return NamespaceLan::address(index_); }

  // Folders and files a person could look at.
  std::filesystem::path dataDir() const;       // <XDG_DATA_HOME>/Zorvane
  std::filesystem::path devicesDir() const;    // the simulated devices' fixtures and files
  std::filesystem::path devicePath(Device device) const;
  std::string agentLog() const;                // logs/agent.jsonl
  std::string programOutput() const;           // what the program printed, all runs

  // Before a start: a member of config.json (the suite writes the display
  // name, the dark theme and beacons on; everything else keeps the
  // program's default), and a simulated device's fixture in place of the
  // sample (the clipboard's may also be written while the program runs: that
  // is a copy); removeDevice leaves the device out.
  void setSetting(const std::string& key, json::Value value);
  void setDevice(Device device, const std::string& fixtureText);
  void removeDevice(Device device);

  // The keyboard and mouse from outside (docs/simulated-devices.md,
  // "Keyboard and mouse"): lines played into the hooks through the feed
  // (false when the feed did not appear within 10 s), and the inputs the
  // program injected, each as its journal line's `event`.
  bool play(const std::vector<std::string>& lines);
  std::vector<std::string> injected() const;
  // The clipboard from outside (docs/simulated-devices.md, "Clipboard"): a
  // copy of text (the file written whole), and the text on the clipboard
  // now (nothing when the file holds no text).
  void copyText(const std::string& text);
  std::optional<std::string> clipboardText() const;
  // The computer's wall clock as its user sets it: an offset from the real
  // time in libfaketime's form ("+2d", "+0"). Set before a start, the
  // program runs on that clock (through libfaketime; its steady clock and
  // the files' times stay real) and sees each later setting within a
  // second, as a clock set while it runs. Never set: the real clock.
  void setClock(const std::string& offset);

  // Starts the program and waits until its window shows its first page;
  // false (with the program's output in failure()) when it does not.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  bool running();
  pid_t pid() const { return program_ ? program_->pid() : -1; }
  // Sends the signal; then stop() waits for the end: the exit code, or
  // nothing when it did not end in time or ended by a signal.
  void signal(int signo);
  std::optional<int> waitForEnd(std::chrono::milliseconds timeout);
  // The signal that ended the last run (0 when it exited).
  int endSignal() const { return program_ ? program_->endSignal() : 0; }
  // The program's child processes (ddc worker, audio child, ...) by pid, as
  // procfs shows them now.
  std::vector<pid_t> programChildren() const;

  // Looking.
  std::optional<Image> shot();
  // Keeps the picture under <build>/tests/artifacts/<test>_<name>_<label>.png.
  void keep(const Image& image, const std::string& label) const;
  std::optional<Image> keepShot(const std::string& label);
  // The first place (top to bottom) where text is shown, inside `within`
  // when given, waiting up to timeout for it.
  std::optional<FoundText> waitForText(const std::string& text, std::optional<TextStyle> style,
                                       std::chrono::milliseconds timeout, std::optional<WindowRect> within = {});
  // The same for the start of a text (what follows it does not matter).
  std::optional<FoundText> waitForTextStart(const std::string& text, std::optional<TextStyle> style,
                                            std::chrono::milliseconds timeout);
  // Waits until no such text is shown; false when it stays.
  bool waitUntilGone(const std::string& text, std::optional<TextStyle> style, std::chrono::milliseconds timeout,
                     std::optional<WindowRect> within = {});
  bool shows(const std::string& text, std::optional<TextStyle> style = {}, std::optional<WindowRect> within = {});
  // Waits until a picture of the window passes test.
  bool waitForPicture(const std::function<bool(const Image&)>& test, std::chrono::milliseconds timeout);
  // When the picture was taken in which the last of these waits saw what it
  // waited for: what a time limit is measured against, not the moment the
  // search through the picture ended.
  std::chrono::steady_clock::time_point lastSeenAt() const { return lastSeenAt_; }

  // Acting.
  void moveTo(int x, int y);
  void click(int x, int y);
  // Clicks the middle of the text once it is shown (within timeout).
  bool clickText(const std::string& text, std::optional<TextStyle> style,
                 std::chrono::milliseconds timeout = kOutcomeWait,
                 std::optional<WindowRect> within = {});
  // Clicks a control whose label is drawn on the control's own fill (a chip,
  // a tab), not on the card around it: the same text as a card's row value
  // is passed over.
  bool clickControl(const std::string& text, std::optional<TextStyle> style,
                    std::chrono::milliseconds timeout = kOutcomeWait);
  // Opens the combo box under the form label `label` (the first box below
  // it) and picks `option` in its list (the match nearest the box: the list
  // opens next to it).
  bool choose(const std::string& label, const std::string& option);
  // Opens a page by its entry in the sidebar ("Computers", "Displays", ...).
  bool openPage(const std::string& page);
  // The switch of the row labelled `label`: its state, or nothing when the
  // row or its switch is not shown; setSwitch clicks it when it is not
  // already `on` and waits until it shows `on` (scrolling the page down to
  // the row when it lies below the window's bottom, and back up after).
  std::optional<bool> switchState(const std::string& label);
  bool setSwitch(const std::string& label, bool on);
  // Turns the mouse wheel over the page (positive: down the page), one notch
  // a frame.
  void scroll(int notches);
  // Keys typed into the window (xdotool key names, "ctrl+a", "Return").
  void pressKeys(const std::vector<std::string>& keys);
  void typeText(const std::string& text);

  // What went wrong in the last start or action, for failure messages.
  const std::string& failure() const { return failure_; }

  ScreenText& reader() { return reader_; }
  Xvfb& xvfb() { return *x_; }

 private:
  Computer(const NamespaceLan& lan, int index, std::string name, ScreenText& reader);
  void writeConfig();

  const NamespaceLan& lan_;
  int index_;
  std::string name_;
  ScreenText& reader_;
  TempDir dir_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<ChildProcess> program_;
  unsigned long window_ = 0;
  json::Value settings_;
  std::string failure_;
  std::chrono::steady_clock::time_point lastSeenAt_{};
};

// The styles the window draws its controls' labels in.
inline constexpr TextStyle kButton{ui::FontFace::Semibold, 13};      // primary and secondary buttons
inline constexpr TextStyle kDangerButton{ui::FontFace::Semibold, 12};  // "Forget", "Reject"
inline constexpr TextStyle kChip{ui::FontFace::Semibold, 12};        // a choice among chips (monitor inputs)
inline constexpr TextStyle kStatusLine{ui::FontFace::Regular, 12};   // a line after a status dot
inline constexpr TextStyle kDetail{ui::FontFace::Regular, 11};       // the small text under a status line
inline constexpr TextStyle kSubtitle{ui::FontFace::Regular, 12};     // a card's header subtitle
inline constexpr TextStyle kField{ui::FontFace::Regular, 14};        // text fields, their hints, a combo's list
inline constexpr TextStyle kNavEntry{ui::FontFace::Regular, 14};     // the sidebar's page entries (Semibold when open)
inline constexpr TextStyle kSwitchLabel{ui::FontFace::Semibold, 12.5f};  // a switch row's label
inline constexpr TextStyle kCardTitle{ui::FontFace::Bold, 15};       // a card's header title
inline constexpr TextStyle kInfoValue{ui::FontFace::Semibold, 12};   // the value of a card's information row

}  // namespace zorvane::test
