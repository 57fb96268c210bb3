#pragma once
// UTF-8 text to the UTF-16 the Windows calls of the desktop window take.

#include <string>

namespace zorvane::ui {

// MultiByteToWideChar with CP_UTF8 over the NUL-terminated text, so it stops
// at the first NUL byte; an empty text, or one the system cannot measure,
// gives an empty result.
std::wstring utf8ToWide(const std::string& text);

}  // namespace zorvane::ui
