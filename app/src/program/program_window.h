#pragma once
// A GLFW window drawn with Dear ImGui on OpenGL 3 at the system's scale, as
// the program's window and the window of a start that did not come to run
// both are: its scale, its place on the screen, and a frame from the new
// frame to the drawn picture.

#include "app/src/program/window_scale.h"

struct GLFWwindow;

namespace zorvane::app {

// The window's content scale as the system reports it, made usable.
float windowScale(GLFWwindow* window);

// The faces are baked at their sizes times the scale, so text stays sharp
// once the renderer enlarges the frame; laid out, they take their sizes in
// drawing units.
void loadScaledFonts(float scale);

// The work area of the monitor the window stands on (by its middle; the
// primary monitor when none holds it) and the frame the window manager put
// around it: where the window is placed and what its scale must fit.
struct Screen {
  ScreenRect area;
  FrameExtents frame;
};
Screen screenOf(GLFWwindow* window);

// Dear ImGui's context (no ini file) with the faces baked at the scale,
// within the largest texture the window's context takes; the window's
// context must be current.
void createDrawingContext(float contentScale);
// The platform and renderer backends on the window, and their end together
// with the context's.
void startRenderer(GLFWwindow* window);
void stopRenderer();

// Starts a frame in drawing units at the scale. On the first frame the
// renderer's texture takes the atlas's own texels (fontTextureTaken then
// set).
void beginFrame(float contentScale, bool& fontTextureTaken);
// Ends the frame. When it drew characters the atlas lacked (a name in
// another script), their glyphs join the atlas, an empty event asks for the
// next frame at once, and false says this one is not shown. Otherwise the
// frame is drawn on the theme's window colour (not yet swapped) and the
// framebuffer's size is set.
bool renderFrame(GLFWwindow* window, int& width, int& height);

}  // namespace zorvane::app
