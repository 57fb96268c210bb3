#pragma once
// A private X server for window tests: Xvfb on a display number it picks
// itself (-displayfd, so tests and other users running Xvfb at the same time
// never collide), TrueColor 24-bit, no TCP listener, with Mesa's software
// OpenGL behind its GLX. Programs under test get it through DISPLAY; the
// test looks at its screen (screenshots) and types and clicks into it with
// xdotool (XTEST), as a user would.
//
//   auto x = Xvfb::start(1600, 900, reason);      // GTEST_SKIP when null
//   child env:  x->displayAssignment()            // "DISPLAY=:N"
//   Window w = x->findWindow("title", 30s);
//   auto shot = x->captureWindow(w);  savePng(*shot, path);
//   x->xdotool({"mousemove", "--window", id, "10", "20"});

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process/child_process.h"

namespace zorvane::test {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;  // x, y on the root window
};

class Xvfb {
 public:
  // Null with the reason when the server cannot start; skip is set when this
  // machine has no Xvfb at all (then the test reports itself skipped).
  // dpi above 0 gives the server that resolution (-dpi), which it reports
  // as the screen's size in millimetres.
  static std::unique_ptr<Xvfb> start(int width, int height, std::string& reason, bool& skip, int dpi = 0);
  // Ends the server (SIGTERM, so it removes its socket and lock file).
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  pid_t pid() const { return server_.pid(); }
  std::string displayAssignment() const { return "DISPLAY=" + display_; }

  // The top-level window whose title (WM_NAME) is exactly title; 0 when none
  // appears within timeout. With pid above 0, only one that process made
  // (its _NET_WM_PID, which GLFW sets), not one a program that was killed
  // left for the server to remove.
  unsigned long findWindow(const std::string& title, std::chrono::milliseconds timeout, long pid = 0);
  // Whether the window is mapped and can be seen (a hidden window still
  // exists, unmapped).
  bool isViewable(unsigned long window);
  // Asks the window to close as a window manager's close button does
  // (WM_DELETE_WINDOW); false when the request could not be sent.
  bool requestClose(unsigned long window);
  // Where the window is on the screen and its size; empty when it is gone.
  std::optional<WindowRect> windowRect(unsigned long window);
  // What the screen shows inside rect (the window's pixels as a user sees
  // them, overlapping windows included).
  std::optional<Image> capture(const WindowRect& rect);
  std::optional<Image> captureWindow(unsigned long window);

  // Sets the X resources that programs read at their start (the root
  // window's RESOURCE_MANAGER, as xrdb does), e.g. "Xft.dpi:\t144\n"; the
  // server keeps them while it runs (it never resets).
  bool setResources(const std::string& resources);

  // Runs xdotool with args on this display; its exit status (-1: could not
  // run). Its output, for failure messages, in output when given.
  int xdotool(const std::vector<std::string>& args, std::string* output = nullptr);

 private:
  Xvfb() = default;
  ChildProcess server_;
  std::string display_;
  void* connection_ = nullptr;  // the test's own Xlib Display
};

// Environment assignments for a program under test that draws with Mesa's
// software OpenGL, so that its leak check (AddressSanitizer builds) stays
// on: the driver, which leaks two small blocks and is unloaded before the
// check could name them, is preloaded behind the sanitizer runtime so it
// stays, and is suppressed by name (lsan_mesa.supp). Empty in builds
// without LeakSanitizer.
std::vector<std::string> softwareGlEnvironment();

// The same for this test process itself, before it first opens a GL
// window: keeps the driver loaded (its suppression is built in).
void keepSoftwareGlLoaded();

// Writes img as a PNG file (for a person to look at); false on failure.
bool savePng(const Image& img, const std::filesystem::path& path);

// Where a test leaves pictures for review: <build>/tests/artifacts, made on
// first use.
std::filesystem::path artifactDir();

}  // namespace zorvane::test
