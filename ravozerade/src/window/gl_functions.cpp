/*
 * Fills a GlFunctions table by asking the lookup for each entry point in turn. The first name the
 * lookup lacks is kept in missing, and from then on load makes no further lookups, so the error
 * names exactly that one. For example, a driver without glTexSubImage2D yields "OpenGL entry point
 * glTexSubImage2D is missing", and the entries after it are never looked up.
 */
#include "ravozerade/src/window/gl_functions.h"

namespace zorvane::ravozerade {
namespace {

// One table row: the entry point's name and where its address goes.
template <class Fn>
bool load(GlProcLookup lookup, const char* name, Fn& slot, std::string& missing) {
  // A name already recorded stops every later lookup and keeps the first missing name; callers
  // ignore the return value, and missing alone carries the outcome.
  if (!missing.empty()) return false;
  auto* proc = lookup(name);
  if (proc == nullptr) {
    missing = name;
    return false;
  }
  // Each entry point is called only through the type its name documents.
  slot = reinterpret_cast<Fn>(proc);
  return true;
}

}  // namespace

core::Result<GlFunctions> loadGlFunctions(GlProcLookup lookup) {
  // Every slot starts null; on failure the partly filled table is discarded, never returned.
  GlFunctions f;
  std::string missing;
  load(lookup, "glCreateProgram", f.CreateProgram, missing);
  load(lookup, "glCreateShader", f.CreateShader, missing);
  load(lookup, "glShaderSource", f.ShaderSource, missing);
  load(lookup, "glCompileShader", f.CompileShader, missing);
  load(lookup, "glAttachShader", f.AttachShader, missing);
  load(lookup, "glLinkProgram", f.LinkProgram, missing);
  load(lookup, "glDeleteShader", f.DeleteShader, missing);
  load(lookup, "glDeleteProgram", f.DeleteProgram, missing);
  load(lookup, "glUseProgram", f.UseProgram, missing);
  load(lookup, "glGetUniformLocation", f.GetUniformLocation, missing);
  load(lookup, "glUniform1i", f.Uniform1i, missing);
  load(lookup, "glGenVertexArrays", f.GenVertexArrays, missing);
  load(lookup, "glBindVertexArray", f.BindVertexArray, missing);
  load(lookup, "glDeleteVertexArrays", f.DeleteVertexArrays, missing);
  load(lookup, "glGenBuffers", f.GenBuffers, missing);
  load(lookup, "glBindBuffer", f.BindBuffer, missing);
  load(lookup, "glBufferData", f.BufferData, missing);
  load(lookup, "glDeleteBuffers", f.DeleteBuffers, missing);
  load(lookup, "glGenTextures", f.GenTextures, missing);
  load(lookup, "glDeleteTextures", f.DeleteTextures, missing);
  load(lookup, "glBindTexture", f.BindTexture, missing);
  load(lookup, "glActiveTexture", f.ActiveTexture, missing);
  load(lookup, "glTexParameteri", f.TexParameteri, missing);
  load(lookup, "glTexImage2D", f.TexImage2D, missing);
  load(lookup, "glTexSubImage2D", f.TexSubImage2D, missing);
  load(lookup, "glPixelStorei", f.PixelStorei, missing);
  load(lookup, "glDrawElements", f.DrawElements, missing);
  load(lookup, "glViewport", f.Viewport, missing);
  load(lookup, "glClearColor", f.ClearColor, missing);
  load(lookup, "glClear", f.Clear, missing);
  load(lookup, "glReadPixels", f.ReadPixels, missing);
  // One check after the whole list is enough, because load stops at the first gap.
  if (!missing.empty()) return core::fail("OpenGL entry point " + missing + " is missing");
  return f;
}

}  // namespace zorvane::ravozerade
