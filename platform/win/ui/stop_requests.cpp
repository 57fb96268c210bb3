#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// A Windows program gets no signals: the session's end asks the windows
// (session_end.h). The notification-area icon's window answers in its own
// procedure; GLFW's window gets a procedure of ours in front of GLFW's.

#include "app/src/program/stop_requests.h"

#include <windows.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <atomic>
#include <mutex>

#include "app/src/program/lent_end.h"
#include "platform/win/ui/session_end.h"

namespace zorvane::app {
namespace {

std::atomic<bool> requested{false};

// The frame loop's wake, and whether it may still be called.
std::mutex wakeMutex;
void (*wakeLoop)() = nullptr;
bool wakeEnded = false;

// GLFW's procedure for its window, behind ours.
WNDPROC glfwWindowProc = nullptr;

void wake() {
  const std::lock_guard<std::mutex> lock(wakeMutex);
  if (!wakeEnded && wakeLoop != nullptr) wakeLoop();
}

LRESULT CALLBACK watchedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (answerSessionEnd(message, wParam, result)) return result;
  return CallWindowProcW(glfwWindowProc, hwnd, message, wParam, lParam);
}

}  // namespace

bool answerSessionEnd(UINT message, WPARAM wParam, LRESULT& result) {
  switch (message) {
    case WM_QUERYENDSESSION:
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      // FALSE: the end was cancelled after all; the program goes on.
      if (wParam != FALSE) {
        requested.store(true);
        (void)runLentEnd();
        // The icon's menu, while open, runs a loop of its own inside a
        // pass of the frame loop, and would keep the program until someone
        // dismissed it: ended here, the pass goes on and sees the stop.
        EndMenu();
        wake();
      }
      result = 0;
      return true;
    default: return false;
  }
}

void watchStopRequests(void (*wake)()) {
  const std::lock_guard<std::mutex> lock(wakeMutex);
  if (wakeLoop == nullptr) wakeLoop = wake;
}

void watchWindowForStopRequests(GLFWwindow* window) {
  HWND hwnd = window != nullptr ? glfwGetWin32Window(window) : nullptr;
  if (hwnd == nullptr || glfwWindowProc != nullptr) return;
  glfwWindowProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchedWindowProc)));
}

void stopWaking() {
  const std::lock_guard<std::mutex> lock(wakeMutex);
  wakeEnded = true;
}

bool stopRequested() { return requested.load(); }

}  // namespace zorvane::app
