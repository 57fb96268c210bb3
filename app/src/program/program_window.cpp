/*
 * Shared steps for a GLFW window drawn with Dear ImGui on OpenGL 3: its content scale and the
 * monitor under it, the context with fonts baked at the scale, the platform and renderer backends,
 * and each frame's start and end. Frames are laid out in drawing units: fonts are baked at the
 * scale and drawn at 1/scale, and toDrawingUnits turns the backend's pixels into units after each
 * new-frame call.
 */
#include "app/src/program/program_window.h"

#include <GLFW/glfw3.h>

#include "app/src/program/font_texture.h"
#include "app/src/ui/fonts/fonts.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

namespace zorvane::app {

float windowScale(GLFWwindow* window) {
  float scale = 1.0f;
  glfwGetWindowContentScale(window, &scale, nullptr);
  // Only the horizontal scale is read; usableScale turns a zero or non-finite report into 1.
  return usableScale(scale);
}

void loadScaledFonts(float scale) {
  ui::loadFonts(scale);
  // At scale 1.5 a 14-pixel face is baked at 21 pixels and drawn at 1/1.5, taking 14 units that
  // the renderer enlarges back to 21 screen pixels.
  ImGui::GetIO().FontGlobalScale = 1.0f / scale;
}

Screen screenOf(GLFWwindow* window) {
  Screen screen;
  glfwGetWindowFrameSize(window, &screen.frame.left, &screen.frame.top, &screen.frame.right, &screen.frame.bottom);
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &width, &height);
  // The window's middle point picks the monitor whose work area holds it.
  const int middleX = x + width / 2;
  const int middleY = y + height / 2;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  GLFWmonitor* holding = glfwGetPrimaryMonitor();
  for (int i = 0; i < count; ++i) {
    ScreenRect area;
    glfwGetMonitorWorkarea(monitors[i], &area.x, &area.y, &area.width, &area.height);
    if (middleX >= area.x && middleX < area.x + area.width && middleY >= area.y && middleY < area.y + area.height) {
      holding = monitors[i];
      break;
    }
  }
  // With no monitors the primary is null and the area stays 0 x 0, which callers treat as no work
  // area.
  if (holding != nullptr) {
    glfwGetMonitorWorkarea(holding, &screen.area.x, &screen.area.y, &screen.area.width, &screen.area.height);
  }
  return screen;
}

void createDrawingContext(float contentScale) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // no ini file is read or written
  // The font atlas's texture stays within what this context takes.
  ui::setMaxTextureSize(maxTextureSize());
  loadScaledFonts(contentScale);
}

void startRenderer(GLFWwindow* window) {
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
}

void stopRenderer() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
}

void beginFrame(float contentScale, bool& fontTextureTaken) {
  ImGui_ImplOpenGL3_NewFrame();
  if (!fontTextureTaken) {
    // The renderer made its texture from an RGBA copy of the atlas on its
    // first frame: it takes the atlas's own texels instead, and the copy is
    // dropped.
    updateFontTexture(*ImGui::GetIO().Fonts, {});
    fontTextureTaken = true;
  }
  ImGui_ImplGlfw_NewFrame();
  toDrawingUnits(ImGui::GetIO(), contentScale);
  ImGui::NewFrame();
}

bool renderFrame(GLFWwindow* window, int& width, int& height) {
  ImGui::Render();
  // The glyphs join the atlas and this frame is dropped; the posted empty event wakes the wait so
  // the next frame draws with them at once.
  if (const ui::TextureChange change = ui::refreshGlyphs(); change.any()) {
    updateFontTexture(*ImGui::GetIO().Fonts, change);
    glfwPostEmptyEvent();
    return false;
  }
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(bg.x, bg.y, bg.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  return true;
}

}  // namespace zorvane::app
