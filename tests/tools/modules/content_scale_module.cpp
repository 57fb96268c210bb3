// Preloaded into the desktop program by a test, in place of GLFW's own
// glfwGetWindowContentScale: under X11 GLFW 3.3 reads one scale for every
// monitor when it starts, so a window can never be seen to move to a
// monitor of another scale there. This reports the scale written in the
// file that ZV_TEST_CONTENT_SCALE_FILE names, read at every call, so a test
// moves the window between scales by rewriting it; without the file GLFW
// answers.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

struct GLFWwindow;

extern "C" void glfwGetWindowContentScale(GLFWwindow* window, float* xscale, float* yscale) {
  const char* path = std::getenv("ZV_TEST_CONTENT_SCALE_FILE");
  float scale = 0;
  if (std::FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr) {
    if (std::fscanf(file, "%f", &scale) != 1) scale = 0;
    std::fclose(file);
  }
  if (scale > 0) {
    if (xscale != nullptr) *xscale = scale;
    if (yscale != nullptr) *yscale = scale;
    return;
  }
  using Real = void (*)(GLFWwindow*, float*, float*);
  if (const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glfwGetWindowContentScale"))) {
    real(window, xscale, yscale);
  }
}
