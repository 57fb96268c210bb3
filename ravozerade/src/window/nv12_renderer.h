#pragma once
// Draws NV12 pictures (a full-size luma plane, a half-size plane of
// interleaved U and V) stretched over the whole viewport: the planes go into
// two textures (GL_R8 luma, GL_RG8 chroma) and a fragment shader converts
// limited-range BT.709 YCbCr to RGB, with a light luma sharpening that stays
// inside the video range. The picture's first row is drawn at the top.
//
// Texture storage is allocated only when the picture size changes; each
// picture is uploaded into it with the unpack row length set from the
// stride, so padded rows are never repacked.
//
// Everything here needs the window's OpenGL 3.3 context current on the
// calling thread (the render loop's main thread).

#include <cstdint>
#include <span>

#include "ravozerade/src/window/gl_functions.h"
#include "zorvane/core/result.h"

namespace zorvane::ravozerade {

struct Nv12Renderer {
  GlFunctions gl;
  gl::GLuint program = 0;
  gl::GLuint vertexArray = 0;
  gl::GLuint indexBuffer = 0;
  gl::GLuint textures[2] = {0, 0};  // luma, chroma
  int textureWidth = 0;             // picture size the textures hold; 0 before the first picture
  int textureHeight = 0;
};

// One decoded picture as the decoder thread handed it over.
struct Nv12Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;  // bytes per row of both planes
  std::span<const uint8_t> y;   // stride x height
  std::span<const uint8_t> uv;  // stride x (height / 2)
};

// Builds the program, the vertex array with its index buffer and the two
// textures (without storage). The functions must already be loaded.
[[nodiscard]] core::Status initNv12Renderer(Nv12Renderer& renderer, const GlFunctions& functions);

// Whether the planes hold the whole picture the sizes describe (and the
// stride is even, as the chroma rows are read in two-byte texels); a picture
// that does not is never uploaded.
bool isUploadable(const Nv12Picture& picture);

// Uploads one picture; true when the texture storage was (re)allocated for a
// new size. Refuses (false, nothing touched) a picture that is not uploadable.
bool uploadNv12Picture(Nv12Renderer& renderer, const Nv12Picture& picture);

// Draws the last uploaded picture over the current viewport; nothing before
// the first upload.
void drawNv12Picture(const Nv12Renderer& renderer);

// Deletes the GL objects (the context must still be current).
void destroyNv12Renderer(Nv12Renderer& renderer);

}  // namespace zorvane::ravozerade
