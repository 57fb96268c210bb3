/*
 * Arithmetic on the scale and screen rectangles, used when the window opens and on each frame.
 */
#include "app/src/program/window_scale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace zorvane::app {

float usableScale(float reported) { return reported > 0.0f && std::isfinite(reported) ? reported : 1.0f; }

float drawingScale(float systemScale, ScreenRect workArea, FrameExtents frame) {
  const float scale = usableScale(systemScale);
  if (scale <= 1.0f || workArea.width <= 0 || workArea.height <= 0) return scale;
  const float roomWidth = static_cast<float>(workArea.width - frame.left - frame.right);
  const float roomHeight = static_cast<float>(workArea.height - frame.top - frame.bottom);
  // A 1600 x 900 work area with a 30-pixel title bar leaves 1600 x 870: 1600 / 920 is about 1.74
  // and 870 / 620 about 1.40, so a system scale of 1.5 becomes 1.40.
  const float fits = std::min(roomWidth / static_cast<float>(kMinWidth), roomHeight / static_cast<float>(kMinHeight));
  // The clamp never raises the system's scale on a roomy screen and never goes below 1.
  return std::clamp(fits, 1.0f, scale);
}

ScreenRect minimumSize(float scale) {
  scale = usableScale(scale);
  return ScreenRect{0, 0, static_cast<int>(std::lround(kMinWidth * scale)),
                    static_cast<int>(std::lround(kMinHeight * scale))};
}

ScreenRect firstWindowRect(ScreenRect workArea, FrameExtents frame, float scale) {
  scale = usableScale(scale);
  const ScreenRect minimum = minimumSize(scale);
  int width = static_cast<int>(std::lround(kFirstWidth * scale));
  int height = static_cast<int>(std::lround(kFirstHeight * scale));
  if (workArea.width <= 0 || workArea.height <= 0) return ScreenRect{workArea.x, workArea.y, width, height};
  const int roomWidth = workArea.width - frame.left - frame.right;
  const int roomHeight = workArea.height - frame.top - frame.bottom;
  // The room cuts first and the minimum wins last: at 1.5, 1860 x 1200 in a 1600 x 870 room
  // becomes 1600 x 870, then the height goes back up to the 930 minimum.
  width = std::max(std::min(width, roomWidth), minimum.width);
  height = std::max(std::min(height, roomHeight), minimum.height);
  // Centred with its frame; a window larger than the room keeps its frame's
  // top left corner in the work area, so its title bar can be reached.
  const int x = workArea.x + frame.left + std::max((roomWidth - width) / 2, 0);
  const int y = workArea.y + frame.top + std::max((roomHeight - height) / 2, 0);
  return ScreenRect{x, y, width, height};
}

void toDrawingUnits(ImGuiIO& io, float scale) {
  scale = usableScale(scale);
  // At scale 1 the backend's pixels already are units.
  if (scale == 1.0f) return;
  io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
  io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
  // -FLT_MAX marks a pointer outside the window; it stays as it is.
  if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX) {
    io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
  }
}

}  // namespace zorvane::app
