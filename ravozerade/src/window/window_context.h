#pragma once
// The record attached to the receiver's window (its GLFW user pointer): what
// the input callbacks and the window's own shortcuts need, and the picture
// rectangle the render loop refreshes on every drawing. Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

struct GLFWwindow;

namespace zorvane::ravozerade {

struct WindowContext {
  uint8_t buttons = 0;  // held mouse buttons: 1 left, 2 right, 4 middle
  bool showStats = true;
  bool decorated = true;  // false while borderless over the monitor
  // The monitor chosen at start: the fullscreen toggle always uses it.
  int monitorX = 0;
  int monitorY = 0;
  int monitorWidth = 0;
  int monitorHeight = 0;
  // Hands a message to the current link; false (and the message is dropped)
  // while no link is established.
  std::function<bool(std::vector<uint8_t>)> sendToMac;
  GLFWwindow* window = nullptr;
  // The picture's rectangle in window coordinates: the whole window.
  double viewX = 0;
  double viewY = 0;
  double viewWidth = 1;
  double viewHeight = 1;
  double lastPointerSendTime = 0;  // GLFW clock, seconds
};

}  // namespace zorvane::ravozerade
