/*
 * Turns NV12 planes into two textures and draws them as one index-buffered quad. initNv12Renderer
 * must run first: it builds the shader program, a vertex array without attributes whose element
 * buffer holds two triangles, and two textures with filtering and wrapping set but no storage.
 * uploadNv12Picture rejects pictures that fail isUploadable, allocates storage when the size
 * changes, and copies both planes using the stride as row length. drawNv12Picture samples the two
 * textures through the shader and does nothing until a picture has been uploaded.
 * destroyNv12Renderer deletes the objects and resets the record.
 */
#include "ravozerade/src/window/nv12_renderer.h"

namespace zorvane::ravozerade {
namespace {

// No vertex attributes: vertex i is corner (i & 1, (i >> 1) & 1) of the
// viewport, and v is flipped so the picture's first row lands at the top.
constexpr const char* kVertexShader = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  uv = vec2(p.x, 1.0 - p.y);
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// Limited-range BT.709: luma 16..235 and chroma 16..240 stretched to full
// range, then the BT.709 matrix. The sharpening adds 0.35 of the difference
// to a 4-neighbour blur and is clamped back into the video range, so it can
// never push a colour beyond what the stream could express.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D texY;
uniform sampler2D texUV;
in vec2 uv;
out vec4 color;
void main() {
  vec2 px = 1.0 / vec2(textureSize(texY, 0));
  float yc = texture(texY, uv).r;
  float blur = 0.25 * (texture(texY, uv + vec2(px.x, 0.0)).r + texture(texY, uv - vec2(px.x, 0.0)).r +
                       texture(texY, uv + vec2(0.0, px.y)).r + texture(texY, uv - vec2(0.0, px.y)).r);
  float ys = clamp(yc + 0.35 * (yc - blur), 16.0 / 255.0, 235.0 / 255.0);
  float y = (ys - 16.0 / 255.0) * (255.0 / 219.0);
  vec2 c = (texture(texUV, uv).rg - 0.5) * (255.0 / 224.0);
  float cb = c.x;
  float cr = c.y;
  color = vec4(y + 1.5748 * cr, y - 0.1873 * cb - 0.4681 * cr, y + 1.8556 * cb, 1.0);
}
)";

// Vertices 0 to 3 are the corners (0,0), (1,0), (0,1) and (1,1) from the vertex shader; triangles
// 0-1-2 and 2-1-3 share the diagonal 1-2 and together cover the viewport.
constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};

// Creates, sources and compiles one shader of the given kind and returns its name; the caller
// attaches it and then deletes it.
gl::GLuint compile(const GlFunctions& gl, gl::GLenum kind, const char* source) {
  const gl::GLuint shader = gl.CreateShader(kind);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  return shader;
}

}  // namespace

core::Status initNv12Renderer(Nv12Renderer& renderer, const GlFunctions& functions) {
  // Resetting first clears earlier names and sets the texture size to 0, so drawNv12Picture does
  // nothing until the first upload.
  renderer = Nv12Renderer{};
  renderer.gl = functions;
  // gl refers to the renderer's own copy of the function table, which outlives the argument.
  const GlFunctions& gl = renderer.gl;

  const gl::GLuint vs = compile(gl, gl::kVertexShader, kVertexShader);
  const gl::GLuint fs = compile(gl, gl::kFragmentShader, kFragmentShader);
  renderer.program = gl.CreateProgram();
  gl.AttachShader(renderer.program, vs);
  gl.AttachShader(renderer.program, fs);
  gl.LinkProgram(renderer.program);
  // Deleting right after linking is allowed: GL keeps a shader while it is still attached to a
  // program.
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  if (renderer.program == 0) return core::fail("cannot create the picture shader program");

  // The vertex array records the element buffer binding, so a draw only has to bind the array.
  gl.GenVertexArrays(1, &renderer.vertexArray);
  gl.BindVertexArray(renderer.vertexArray);
  gl.GenBuffers(1, &renderer.indexBuffer);
  gl.BindBuffer(gl::kElementArrayBuffer, renderer.indexBuffer);
  gl.BufferData(gl::kElementArrayBuffer, sizeof(kIndices), kIndices, gl::kStaticDraw);
  gl.BindVertexArray(0);

  // Linear filtering lets the picture scale to any viewport, and edge clamping stops the
  // sharpening's neighbour samples at the border from wrapping to the opposite side.
  gl.GenTextures(2, renderer.textures);
  for (gl::GLuint texture : renderer.textures) {
    gl.BindTexture(gl::kTexture2D, texture);
    gl.TexParameteri(gl::kTexture2D, gl::kTextureMinFilter, static_cast<gl::GLint>(gl::kLinear));
    gl.TexParameteri(gl::kTexture2D, gl::kTextureMagFilter, static_cast<gl::GLint>(gl::kLinear));
    gl.TexParameteri(gl::kTexture2D, gl::kTextureWrapS, static_cast<gl::GLint>(gl::kClampToEdge));
    gl.TexParameteri(gl::kTexture2D, gl::kTextureWrapT, static_cast<gl::GLint>(gl::kClampToEdge));
  }
  gl.BindTexture(gl::kTexture2D, 0);
  return core::success();
}

bool isUploadable(const Nv12Picture& p) {
  // A width larger than the stride would read each row past its end.
  if (p.width == 0 || p.height == 0 || p.width > p.stride) return false;
  // Chroma rows are read as stride / 2 two-byte texels: an odd stride would
  // shift every row by a byte (decoders never produce one).
  if (p.stride % 2 != 0) return false;
  // GL sizes are ints.
  if (p.stride > 1u << 16 || p.height > 1u << 16) return false;
  // The limits above keep these products within size_t. Example: 1920x1080 with stride 2048 needs
  // 2048 * 1080 = 2211840 luma bytes and 2048 * 540 = 1105920 chroma bytes.
  const std::size_t lumaBytes = static_cast<std::size_t>(p.stride) * p.height;
  const std::size_t chromaBytes = static_cast<std::size_t>(p.stride) * (p.height / 2);
  return p.y.size() >= lumaBytes && p.uv.size() >= chromaBytes;
}

bool uploadNv12Picture(Nv12Renderer& r, const Nv12Picture& p) {
  if (!isUploadable(p)) return false;
  const GlFunctions& gl = r.gl;
  const auto w = static_cast<int>(p.width);
  const auto h = static_cast<int>(p.height);
  const auto s = static_cast<int>(p.stride);
  // Rows start every stride bytes, which need not be a multiple of the default 4-byte alignment.
  gl.PixelStorei(gl::kUnpackAlignment, 1);
  bool allocated = false;
  // Storage follows the picture size, not the stride: a change of stride alone reuses the existing
  // textures.
  if (w != r.textureWidth || h != r.textureHeight) {
    r.textureWidth = w;
    r.textureHeight = h;
    gl.BindTexture(gl::kTexture2D, r.textures[0]);
    gl.TexImage2D(gl::kTexture2D, 0, static_cast<gl::GLint>(gl::kR8), w, h, 0, gl::kRed, gl::kUnsignedByte, nullptr);
    gl.BindTexture(gl::kTexture2D, r.textures[1]);
    // Chroma is half size in both directions and odd sizes round down, so 1921x1081 gives 960x540
    // chroma texels.
    gl.TexImage2D(gl::kTexture2D, 0, static_cast<gl::GLint>(gl::kRg8), w / 2, h / 2, 0, gl::kRg, gl::kUnsignedByte,
                  nullptr);
    allocated = true;
  }
  // Row length counts texels; a luma texel is one byte, so it equals the stride.
  gl.PixelStorei(gl::kUnpackRowLength, s);
  gl.BindTexture(gl::kTexture2D, r.textures[0]);
  gl.TexSubImage2D(gl::kTexture2D, 0, 0, 0, w, h, gl::kRed, gl::kUnsignedByte, p.y.data());
  // Rows of stride bytes are stride / 2 two-byte texels.
  if (w / 2 > 0 && h / 2 > 0) {
    // Example: a stride of 2048 gives a row length of 1024 RG texels. A picture one pixel wide or
    // high has no chroma texels, so this step is skipped for it.
    gl.PixelStorei(gl::kUnpackRowLength, s / 2);
    gl.BindTexture(gl::kTexture2D, r.textures[1]);
    gl.TexSubImage2D(gl::kTexture2D, 0, 0, 0, w / 2, h / 2, gl::kRg, gl::kUnsignedByte, p.uv.data());
  }
  // Row length is set back to 0 so that other uploads use their own width as the row length again.
  gl.PixelStorei(gl::kUnpackRowLength, 0);
  gl.BindTexture(gl::kTexture2D, 0);
  // Because the sizes start at 0, the first picture always counts as a reallocation.
  return allocated;
}

void drawNv12Picture(const Nv12Renderer& r) {
  // The sizes stay 0 until an upload and go back to 0 on destroy, so nothing is drawn then.
  if (r.textureWidth == 0 || r.textureHeight == 0) return;
  const GlFunctions& gl = r.gl;
  gl.UseProgram(r.program);
  // Sampler uniforms name texture units: texY reads unit 0 and texUV unit 1, matching the bindings
  // below.
  gl.Uniform1i(gl.GetUniformLocation(r.program, "texY"), 0);
  gl.Uniform1i(gl.GetUniformLocation(r.program, "texUV"), 1);
  gl.ActiveTexture(gl::kTexture0);
  gl.BindTexture(gl::kTexture2D, r.textures[0]);
  gl.ActiveTexture(gl::kTexture0 + 1);
  gl.BindTexture(gl::kTexture2D, r.textures[1]);
  gl.ActiveTexture(gl::kTexture0);
  gl.BindVertexArray(r.vertexArray);
  // No vertex attributes are bound; the vertex shader derives each position from gl_VertexID.
  gl.DrawElements(gl::kTriangles, 6, gl::kUnsignedShort, nullptr);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
}

void destroyNv12Renderer(Nv12Renderer& r) {
  // A renderer that was never initialised has no function pointers, so destroy returns without
  // calling GL.
  if (r.gl.DeleteTextures == nullptr) return;
  const GlFunctions& gl = r.gl;
  if (r.textures[0] != 0 || r.textures[1] != 0) gl.DeleteTextures(2, r.textures);
  if (r.indexBuffer != 0) gl.DeleteBuffers(1, &r.indexBuffer);
  if (r.vertexArray != 0) gl.DeleteVertexArrays(1, &r.vertexArray);
  if (r.program != 0) gl.DeleteProgram(r.program);
  // After the reset DeleteTextures is empty, so a second destroy returns at once.
  r = Nv12Renderer{};
}

}  // namespace zorvane::ravozerade
