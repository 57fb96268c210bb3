#pragma once
// UTF-8 (the engine's text) to and from UTF-16 (the Windows API's), through
// the system's code-page conversion with CP_UTF8. Text that does not convert
// gives an empty string.

#include <string>
#include <string_view>

namespace zorvane::platform::win {

std::string utf8FromWide(std::wstring_view text);
// A null pointer gives an empty string.
std::string utf8FromWide(const wchar_t* text);
std::wstring wideFromUtf8(std::string_view text);

}  // namespace zorvane::platform::win
