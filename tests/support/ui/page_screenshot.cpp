/*
 * Renders the desktop window's pages into images on a private Xvfb display through a GLFW window,
 * the Dear ImGui OpenGL 3 backend and the program's fonts and theme. The constructor builds the
 * display, window, GL context and an own ImGui context in that order and stops at the first
 * failure with reason_ set, leaving ready() false. render switches to that context each call,
 * draws frames until enough in a row need no new glyphs, and reads the last back into a top-down
 * RGB image. saveBoth renders dark then light and writes both as PNGs. The destructor undoes the
 * setup in reverse and restores DISPLAY and the caller's context.
 */
#include "tests/support/ui/page_screenshot.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cfloat>
#include <cstdlib>
#include <vector>

#include "app/src/program/font_texture.h"
#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/theme/theme.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"

namespace zorvane::test {

// The caller's context is remembered so the destructor can make it current again.
PageScreenshots::PageScreenshots(int width, int height) : width_(width), height_(height) {
  previous_ = ImGui::GetCurrentContext();
  // The virtual screen is 64 pixels larger than the window in each direction; when no Xvfb is
  // found skip_ is set and the constructor stops here.
  x_ = Xvfb::start(width + 64, height + 64, reason_, skip_);
  if (!x_) return;
  keepSoftwareGlLoaded();
  if (const char* old = std::getenv("DISPLAY")) oldDisplay_ = old;
  ::setenv("DISPLAY", x_->display().c_str(), 1);
  if (glfwInit() != GLFW_TRUE) {
    reason_ = "glfwInit failed";
    return;
  }
  glfwReady_ = true;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  window_ = glfwCreateWindow(width, height, "page screenshot", nullptr, nullptr);
  if (window_ == nullptr) {
    reason_ = "no OpenGL 3.3 window";
    return;
  }
  glfwMakeContextCurrent(window_);
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // No ini or log file is written, so runs do not depend on files left by earlier runs.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // A window that has drawn nothing yet, whatever an earlier test drew.
  ui::forgetCharactersInUse();
  ui::loadFonts(1.0f);
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    reason_ = "the OpenGL 3 renderer did not start";
    // Tearing the window down here leaves window_ null, which is what ready() reports as failure.
    ImGui::DestroyContext(context_);
    context_ = nullptr;
    glfwDestroyWindow(window_);
    window_ = nullptr;
  }
}

PageScreenshots::~PageScreenshots() {
  if (context_ != nullptr) {
    ImGui::SetCurrentContext(context_);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
    // The faces lived in this context's atlas; whoever draws next loads
    // them again instead of reading freed fonts.
    ui::fonts() = ui::Fonts{};
  }
  // If the caller's context was this one it has just been destroyed, so no context is left current
  // instead.
  ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
  if (window_ != nullptr) glfwDestroyWindow(window_);
  if (glfwReady_) glfwTerminate();
  if (x_) {
    // DISPLAY is only touched when Xvfb started, because only then did the constructor change it.
    if (oldDisplay_) {
      ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
}

std::optional<Image> PageScreenshots::render(const std::function<void()>& draw, bool dark) {
  if (!ready()) return std::nullopt;
  ImGui::SetCurrentContext(context_);
  glfwMakeContextCurrent(window_);
  // Applied on every call because dark and light renders share the one context.
  ui::applyTheme(dark);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  io.DeltaTime = 1.0f / 60.0f;
  // No pointer over the window: nothing is drawn hovered.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  // Another context may have baked the faces into its own atlas since.
  if (ui::fonts().regular == nullptr || ui::fonts().regular->ContainerAtlas != io.Fonts) {
    ui::loadFonts(1.0f);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    (void)ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  std::optional<Image> image;
  // Frames in a row drawn with every character they use in the atlas; a
  // frame that used one the atlas lacked is not shown, as in the program.
  constexpr int kFrames = 4;
  constexpr int kMostFrames = 16;
  // Example: if frame 0 needs new glyphs, frames 1 to 4 are shown and frame 4 is captured; if
  // glyphs keep changing so that four clean frames never follow within 16, no image is returned.
  for (int frame = 0, shown = 0; shown < kFrames && frame < kMostFrames; ++frame) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    if (pageWindow_) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("##page", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoBringToFrontOnFocus);
      draw();
      ImGui::End();
    } else {
      draw();
    }
    ImGui::Render();
    if (const ui::TextureChange change = ui::refreshGlyphs(); change.any()) {
      app::updateFontTexture(*io.Fonts, change);
      // The texture now holds the new glyphs; the count starts over so the captured frame follows
      // four frames in a row that needed nothing new.
      shown = 0;
      continue;
    }
    ++shown;
    glViewport(0, 0, width_, height_);
    const ImVec4 bg = ui::palette().bg;
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (shown == kFrames) {
      // Read back before the swap, while the back buffer still holds the frame just rendered.
      std::vector<unsigned char> rgba(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      if (glGetError() == GL_NO_ERROR) {
        Image img{width_, height_, std::vector<uint8_t>(static_cast<std::size_t>(width_) * height_ * 3)};
        for (int y = 0; y < height_; ++y) {
          for (int x = 0; x < width_; ++x) {
            // GL rows start at the bottom, so image row y comes from GL row height-1-y (with
            // height 900, row 0 from row 899); alpha is dropped.
            const std::size_t from = (static_cast<std::size_t>(height_ - 1 - y) * width_ + x) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * width_ + x) * 3;
            for (int c = 0; c < 3; ++c) img.rgb[to + c] = rgba[from + c];
          }
        }
        image = std::move(img);
      }
    }
    glfwSwapBuffers(window_);
  }
  return image;
}

std::optional<std::pair<Image, Image>> PageScreenshots::saveBoth(const std::string& name,
                                                                 const std::function<void()>& draw) {
  // Both themes are rendered before anything is saved; a failure of either returns empty with no
  // file written.
  std::optional<Image> darkImage = render(draw, true);
  std::optional<Image> lightImage = render(draw, false);
  if (!darkImage || !lightImage) return std::nullopt;
  if (!savePng(*darkImage, artifactDir() / (name + "_dark.png"))) return std::nullopt;
  // When only this save fails, the dark PNG already written stays on disk while the result is
  // empty.
  if (!savePng(*lightImage, artifactDir() / (name + "_light.png"))) return std::nullopt;
  return std::make_pair(std::move(*darkImage), std::move(*lightImage));
}

}  // namespace zorvane::test
