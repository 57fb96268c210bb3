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

}  // namespace zorvane::ui
