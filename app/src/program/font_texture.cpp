#include "app/src/program/font_texture.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imgui_impl_opengl3.h"

namespace zorvane::app {

namespace {

// Rows converted and sent at a time: the RGBA texels of a whole tall atlas
// would take four times its own memory at once.
constexpr int kRowsPerUpload = 128;

// The texels as the renderer's texture holds them: white, with the atlas's
// coverage as alpha (as Dear ImGui's own RGBA copy).
void uploadRows(const ImFontAtlas& atlas, int first, int count) {
  std::vector<std::uint32_t> rgba;
  const std::size_t width = static_cast<std::size_t>(atlas.TexWidth);
  for (int row = first; row < first + count; row += kRowsPerUpload) {
    const int rows = std::min(kRowsPerUpload, first + count - row);
    rgba.resize(width * static_cast<std::size_t>(rows));
    const unsigned char* alpha = atlas.TexPixelsAlpha8 + width * static_cast<std::size_t>(row);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = IM_COL32(255, 255, 255, alpha[i]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, atlas.TexWidth, rows, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
}

}  // namespace

void updateFontTexture(ImFontAtlas& atlas, const ui::TextureChange& change) {
  if (!change.any()) return;
  if (atlas.TexPixelsAlpha8 == nullptr || atlas.TexID == nullptr) {
    // No texture yet, or an atlas without its texels: the renderer makes it.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    (void)ImGui_ImplOpenGL3_CreateFontsTexture();
    ui::dropRgbaCopy(atlas);
    return;
  }
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas.TexID)));
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (change.whole) {
    // The texture takes the atlas's new size, then all of its rows.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlas.TexWidth, atlas.TexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    uploadRows(atlas, 0, atlas.TexHeight);
  } else {
    const int first = std::clamp(change.firstRow, 0, atlas.TexHeight);
    uploadRows(atlas, first, std::clamp(change.rowCount, 0, atlas.TexHeight - first));
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  ui::dropRgbaCopy(atlas);
}

}  // namespace zorvane::app
