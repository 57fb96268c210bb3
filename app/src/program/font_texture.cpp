#include "app/src/program/font_texture.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "imgui_impl_opengl3.h"

// OpenGL 3.3's names, beyond the 1.1 header some systems have.
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif

namespace zorvane::app {

namespace {

// Rows converted and sent at a time when the texture holds RGBA texels:
// those of a whole tall atlas would take four times its own memory at once.
constexpr int kRowsPerUpload = 128;

// Whether this context's textures can show one channel as white with that
// channel as alpha (texture swizzle, OpenGL 3.3): the texture then takes
// the atlas's own one-byte texels, a quarter of the memory and upload of
// RGBA ones.
bool swizzles() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
  return major > 3 || (major == 3 && minor >= 3);
}

// The texels as an RGBA texture holds them: white, with the atlas's
// coverage as alpha (as Dear ImGui's own RGBA copy).
void uploadRgbaRows(const ImFontAtlas& atlas, int first, int count) {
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

int maxTextureSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size > 0 ? static_cast<int>(size) : 0;
}

void updateFontTexture(ImFontAtlas& atlas, const ui::TextureChange& change) {
  if (atlas.TexPixelsAlpha8 == nullptr || atlas.TexID == nullptr) {
    // No texture yet, or an atlas without its texels: the renderer makes it.
    if (!change.any()) return;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    (void)ImGui_ImplOpenGL3_CreateFontsTexture();
    ui::dropRgbaCopy(atlas);
    return;
  }
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas.TexID)));
  GLint format = 0, width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  const bool red = swizzles();
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (change.whole || width != atlas.TexWidth || height != atlas.TexHeight || red != (format == GL_R8)) {
    // The texture takes the atlas's size (and, where it can, its one-byte
    // texels), then all of its rows.
    if (red) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.TexWidth, atlas.TexHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
                   atlas.TexPixelsAlpha8);
      const GLint white[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlas.TexWidth, atlas.TexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      uploadRgbaRows(atlas, 0, atlas.TexHeight);
    }
  } else if (change.rowCount > 0) {
    const int first = std::clamp(change.firstRow, 0, atlas.TexHeight);
    const int count = std::clamp(change.rowCount, 0, atlas.TexHeight - first);
    if (red) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, atlas.TexWidth, count, GL_RED, GL_UNSIGNED_BYTE,
                      atlas.TexPixelsAlpha8 + static_cast<std::size_t>(first) * static_cast<std::size_t>(atlas.TexWidth));
    } else {
      uploadRgbaRows(atlas, first, count);
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  ui::dropRgbaCopy(atlas);
}

}  // namespace zorvane::app
