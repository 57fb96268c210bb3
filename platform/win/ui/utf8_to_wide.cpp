/*
 * Converts UTF-8 to UTF-16 in two passes of MultiByteToWideChar: the first measures the length
 * including the terminator, the second fills a string of that size, and then the terminator is
 * dropped.
 */
#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "platform/win/ui/utf8_to_wide.h"

#include <windows.h>

namespace zorvane::ui {

std::wstring utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length) <= 0) return {};
  wide.resize(static_cast<std::size_t>(length) - 1);  // the terminator
  return wide;
}

}  // namespace zorvane::ui
