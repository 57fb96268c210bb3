#pragma once
// The desktop program from its switches to its exit code: the single
// instance, the agent, the window with Dear ImGui on OpenGL 3, the
// notification-area icon, the frame loop and the shutdown. main calls it
// after the child-process modes had their turn.

namespace zorvane::ui {

// Registered with GLFW before glfwInit: "GLFW error <code>: <text>" on
// standard error; nothing else happens.
void glfwErrorCallback(int code, const char* description);

}  // namespace zorvane::ui

namespace zorvane::app {

// 0 after a normal end and for a second instance; 1 when GLFW cannot start,
// the window cannot be created, or the running program neither answered nor
// ended (told as message_window.h and system_message_box.h say).
int runApplication(int argc, char** argv);

}  // namespace zorvane::app
