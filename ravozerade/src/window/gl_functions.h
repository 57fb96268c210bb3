#pragma once
// The few OpenGL 3.3 core functions and constants the picture renderer
// draws with, looked up at run time through the window library's procedure
// lookup (glfwGetProcAddress) once a context is current.
//
// Dear ImGui 1.86 carries its own stripped loader, but it has neither
// glTexSubImage2D nor the one- and two-channel texture formats (GL_R8,
// GL_RG8) the NV12 planes need, and its header redefines every gl* name as a
// macro. The renderer therefore keeps its own small table: named members, no
// macros, every entry checked before the first call.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zorvane/core/result.h"

namespace zorvane::ravozerade {

namespace gl {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLfloat = float;
using GLchar = char;
using GLsizeiptr = std::ptrdiff_t;

inline constexpr GLenum kTriangles = 0x0004;
inline constexpr GLenum kUnsignedByte = 0x1401;
inline constexpr GLenum kUnsignedShort = 0x1403;
inline constexpr GLenum kTexture2D = 0x0DE1;
inline constexpr GLenum kTextureMinFilter = 0x2801;
inline constexpr GLenum kTextureMagFilter = 0x2800;
inline constexpr GLenum kTextureWrapS = 0x2802;
inline constexpr GLenum kTextureWrapT = 0x2803;
inline constexpr GLenum kLinear = 0x2601;
inline constexpr GLenum kClampToEdge = 0x812F;
inline constexpr GLenum kUnpackAlignment = 0x0CF5;
inline constexpr GLenum kUnpackRowLength = 0x0CF2;
inline constexpr GLenum kRed = 0x1903;
inline constexpr GLenum kRg = 0x8227;
inline constexpr GLenum kR8 = 0x8229;
inline constexpr GLenum kRg8 = 0x822B;
inline constexpr GLenum kRgba = 0x1908;
inline constexpr GLenum kTexture0 = 0x84C0;
inline constexpr GLenum kVertexShader = 0x8B31;
inline constexpr GLenum kFragmentShader = 0x8B30;
inline constexpr GLenum kElementArrayBuffer = 0x8893;
inline constexpr GLenum kStaticDraw = 0x88E4;
inline constexpr GLbitfield kColorBufferBit = 0x00004000;
inline constexpr GLenum kPackAlignment = 0x0D05;

}  // namespace gl

// Entry points of the renderer, all non-null after a successful load.
struct GlFunctions {
  gl::GLuint (*CreateProgram)() = nullptr;
  gl::GLuint (*CreateShader)(gl::GLenum) = nullptr;
  void (*ShaderSource)(gl::GLuint, gl::GLsizei, const gl::GLchar* const*, const gl::GLint*) = nullptr;
  void (*CompileShader)(gl::GLuint) = nullptr;
  void (*AttachShader)(gl::GLuint, gl::GLuint) = nullptr;
  void (*LinkProgram)(gl::GLuint) = nullptr;
  void (*DeleteShader)(gl::GLuint) = nullptr;
  void (*DeleteProgram)(gl::GLuint) = nullptr;
  void (*UseProgram)(gl::GLuint) = nullptr;
  gl::GLint (*GetUniformLocation)(gl::GLuint, const gl::GLchar*) = nullptr;
  void (*Uniform1i)(gl::GLint, gl::GLint) = nullptr;
  void (*GenVertexArrays)(gl::GLsizei, gl::GLuint*) = nullptr;
  void (*BindVertexArray)(gl::GLuint) = nullptr;
  void (*DeleteVertexArrays)(gl::GLsizei, const gl::GLuint*) = nullptr;
  void (*GenBuffers)(gl::GLsizei, gl::GLuint*) = nullptr;
  void (*BindBuffer)(gl::GLenum, gl::GLuint) = nullptr;
  void (*BufferData)(gl::GLenum, gl::GLsizeiptr, const void*, gl::GLenum) = nullptr;
  void (*DeleteBuffers)(gl::GLsizei, const gl::GLuint*) = nullptr;
  void (*GenTextures)(gl::GLsizei, gl::GLuint*) = nullptr;
  void (*DeleteTextures)(gl::GLsizei, const gl::GLuint*) = nullptr;
  void (*BindTexture)(gl::GLenum, gl::GLuint) = nullptr;
  void (*ActiveTexture)(gl::GLenum) = nullptr;
  void (*TexParameteri)(gl::GLenum, gl::GLenum, gl::GLint) = nullptr;
  void (*TexImage2D)(gl::GLenum, gl::GLint, gl::GLint, gl::GLsizei, gl::GLsizei, gl::GLint, gl::GLenum, gl::GLenum,
                     const void*) = nullptr;
  void (*TexSubImage2D)(gl::GLenum, gl::GLint, gl::GLint, gl::GLint, gl::GLsizei, gl::GLsizei, gl::GLenum,
                        gl::GLenum, const void*) = nullptr;
  void (*PixelStorei)(gl::GLenum, gl::GLint) = nullptr;
  void (*DrawElements)(gl::GLenum, gl::GLsizei, gl::GLenum, const void*) = nullptr;
  void (*Viewport)(gl::GLint, gl::GLint, gl::GLsizei, gl::GLsizei) = nullptr;
  void (*ClearColor)(gl::GLfloat, gl::GLfloat, gl::GLfloat, gl::GLfloat) = nullptr;
  void (*Clear)(gl::GLbitfield) = nullptr;
  void (*ReadPixels)(gl::GLint, gl::GLint, gl::GLsizei, gl::GLsizei, gl::GLenum, gl::GLenum, void*) = nullptr;
};

// Looks up a GL entry point by name in the current context (null when the
// driver has none).
using GlProcLookup = void (*(*)(const char* name))();

// Fills every entry; fails naming the first entry point the driver lacks.
[[nodiscard]] core::Result<GlFunctions> loadGlFunctions(GlProcLookup lookup);

}  // namespace zorvane::ravozerade
