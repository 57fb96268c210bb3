#include "tests/support/x11/xvfb.h"

#include <dlfcn.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <thread>

#include "tests/support/net/net_namespaces.h"
#include "tests/support/test_paths.h"

namespace zorvane::test {
namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";
constexpr char kSoftwareGlDriver[] = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";

// The AddressSanitizer runtime this process runs with, as mapped; empty
// when it has none.
std::string asanRuntime() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find("/libasan.so") != std::string::npos) return path;
  }
  return {};
}

Display* xdisplay(void* connection) { return static_cast<Display*>(connection); }

// Byte value of one colour channel of a pixel, from the visual's mask.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

bool titleIs(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) == 0 || name == nullptr) return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

// The process that made the window, by its _NET_WM_PID; 0 when unknown.
long windowPid(Display* d, Window w) {
  const Atom property = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == XA_CARDINAL && format == 32 && count == 1) {
    pid = *reinterpret_cast<const long*>(data);
  }
  if (data != nullptr) XFree(data);
  return pid;
}

// Xlib's default handler ends the process on a protocol error (a window that
// went away between two requests); a test wants an empty answer instead.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(int width, int height, std::string& reason, bool& skip, int dpi) {
  skip = false;
  if (::access(kXvfb, X_OK) != 0) {
    skip = true;
    reason = "Xvfb is not installed (package xvfb)";
    return nullptr;
  }
  std::unique_ptr<Xvfb> x(new Xvfb());
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // -displayfd 1: the server picks a free display number and writes it on
  // its standard output once it accepts connections.
  std::vector<std::string> args = {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  if (dpi > 0) {
    args.push_back("-dpi");
    args.push_back(std::to_string(dpi));
  }
  if (!x->server_.start(kXvfb, args)) {
    reason = "cannot start Xvfb";
    return nullptr;
  }
  // 0.2 s on a quiet machine; over 30 s was seen at load averages of 30 to
  // 50, where compiling its keymap waits its turn with everything else.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (x->display_.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const std::optional<std::string> line = x->server_.readLine(left);
    if (!line) break;
    if (!line->empty() && std::all_of(line->begin(), line->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      x->display_ = ":" + *line;
    }
  }
  if (x->display_.empty()) {
    reason = "Xvfb gave no display number: " + x->server_.fullTranscript();
    return nullptr;
  }
  XSetErrorHandler(ignoreXError);
  x->connection_ = XOpenDisplay(x->display_.c_str());
  if (x->connection_ == nullptr) {
    reason = "cannot connect to Xvfb at " + x->display_;
    return nullptr;
  }
  return x;
}

Xvfb::~Xvfb() {
  if (connection_ != nullptr) XCloseDisplay(xdisplay(connection_));
  if (server_.pid() > 0) {
    server_.signal(SIGTERM);
    if (!server_.wait(std::chrono::seconds(10))) server_.signal(SIGKILL);
  }
}

bool Xvfb::setResources(const std::string& resources) {
  Display* d = xdisplay(connection_);
  if (d == nullptr) return false;
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(d, False);
  return true;
}

unsigned long Xvfb::findWindow(const std::string& title, std::chrono::milliseconds timeout, long pid) {
  Display* d = xdisplay(connection_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (titleIs(d, children[i], title) && (pid <= 0 || windowPid(d, children[i]) == pid)) found = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    if (found != 0) return found;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Xvfb::isViewable(unsigned long window) {
  Display* d = xdisplay(connection_);
  XWindowAttributes attributes{};
  return XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool Xvfb::requestClose(unsigned long window) {
  Display* d = xdisplay(connection_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
  XFlush(d);
  return sent;
}

std::optional<WindowRect> Xvfb::windowRect(unsigned long window) {
  Display* d = xdisplay(connection_);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, window, &attributes) == 0) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0) return std::nullopt;
  return WindowRect{x, y, attributes.width, attributes.height};
}

std::optional<Image> Xvfb::capture(const WindowRect& rect) {
  Display* d = xdisplay(connection_);
  // Only what lies on the screen can be read.
  const int screenWidth = DisplayWidth(d, DefaultScreen(d));
  const int screenHeight = DisplayHeight(d, DefaultScreen(d));
  const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  const int x1 = std::min(rect.x + rect.width, screenWidth), y1 = std::min(rect.y + rect.height, screenHeight);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Image out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  std::size_t i = 0;
  if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
      image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
    // Xvfb's TrueColor 24-bit screen: B, G, R, pad in memory. Read straight
    // from the rows, since tests that watch a window take many pictures.
    for (int y = 0; y < out.height; ++y) {
      const auto* row = reinterpret_cast<const uint8_t*>(image->data) + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
      for (int x = 0; x < out.width; ++x) {
        out.rgb[i++] = row[4 * x + 2];
        out.rgb[i++] = row[4 * x + 1];
        out.rgb[i++] = row[4 * x];
      }
    }
  } else {
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        out.rgb[i++] = channel(pixel, image->red_mask);
        out.rgb[i++] = channel(pixel, image->green_mask);
        out.rgb[i++] = channel(pixel, image->blue_mask);
      }
    }
  }
  XDestroyImage(image);
  return out;
}

std::optional<Image> Xvfb::captureWindow(unsigned long window) {
  XSync(xdisplay(connection_), False);
  const std::optional<WindowRect> rect = windowRect(window);
  if (!rect) return std::nullopt;
  return capture(*rect);
}

int Xvfb::xdotool(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv = {"env", displayAssignment(), "xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, output);
}

std::vector<std::string> softwareGlEnvironment() {
  // ThreadSanitizer builds: the driver's own threads synchronise in code the
  // sanitizer cannot see (tsan_mesa.supp). Other builds ignore the variable.
  std::vector<std::string> env = {std::string("TSAN_OPTIONS=suppressions=") + ZV_SOURCE_DIR +
                                  "/tests/support/x11/tsan_mesa.supp"};
  const std::string runtime = asanRuntime();
  if (runtime.empty() || ::access(kSoftwareGlDriver, R_OK) != 0) return env;
  // The runtime must come first among the preloaded libraries.
  env.push_back("LD_PRELOAD=" + runtime + " " + kSoftwareGlDriver);
  env.push_back(std::string("LSAN_OPTIONS=suppressions=") + ZV_SOURCE_DIR + "/tests/support/x11/lsan_mesa.supp");
  return env;
}

void keepSoftwareGlLoaded() {
  // Held for the life of the process; never closed.
  if (::access(kSoftwareGlDriver, R_OK) == 0) (void)dlopen(kSoftwareGlDriver, RTLD_NOW | RTLD_NODELETE);
}

bool savePng(const Image& img, const std::filesystem::path& path) {
  return stbi_write_png(path.c_str(), img.width, img.height, 3, img.rgb.data(), img.width * 3) != 0;
}

std::filesystem::path artifactDir() {
  const std::filesystem::path dir = std::filesystem::path(ZV_TEST_BINARY_DIR) / "artifacts";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace zorvane::test

// The leak check's suppressions of the test program itself (LeakSanitizer
// asks for them by this name; other builds never call it).
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }
