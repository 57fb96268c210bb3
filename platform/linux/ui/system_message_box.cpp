/*
 * Shows no system message box on Linux: the call always returns false.
 */
#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "app/src/program/system_message_box.h"

namespace zorvane::app {

bool showSystemMessageBox(const std::string&) { return false; }

}  // namespace zorvane::app
