#pragma once
// The colours of the frame that the system draws around the window: dark or
// light, with the caption in the sidebar colour of the variant.

#include <cstdint>

struct GLFWwindow;

namespace zorvane::ui {

// The caption colour of a variant as a Windows COLORREF (0x00BBGGRR): the
// variant's sidebar colour.
std::uint32_t windowCaptionColor(bool dark);

// Sets the window frame's colours for the variant; failures leave the
// default frame. A no-op where the system does not let programs colour it.
void applyWindowFrameTheme(GLFWwindow* window, bool dark);

// Gives the window the program's icon (big and small) where the system
// takes it from the program; a missing icon leaves the default.
void applyWindowIcons(GLFWwindow* window);

}  // namespace zorvane::ui
