#pragma once
// The screen a window shows when the program cannot run as it should: in
// place of the pages when the agent did not start ("Retry"), and alone in
// the small window of a start that ends because the running program neither
// answered nor ended ("OK"). It fills the display: the whole text, wrapped,
// scrolling when it is longer than the room above the button, which stays
// in view.

#include <string>

namespace zorvane::app {

// The text of the screen in place of the pages, with the agent's reason.
std::string agentNotStartedText(const std::string& error);

// Draws the screen (a window "##err"; the text recorded with the role
// "message"); true when the button was pressed in this frame.
bool drawStartErrorScreen(const std::string& text, const char* button);

}  // namespace zorvane::app
