/*
 * Converts text between UTF-8 and UTF-16 through the system's CP_UTF8 conversion. Each direction
 * makes two calls: the first, with no buffer, measures the output length, and the second fills a
 * string of exactly that size.
 */
#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include "platform/win/text/wide_text.h"

#include <windows.h>

namespace zorvane::platform::win {

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A count of zero or below means the input did not convert.
  if (n <= 0) return {};
  // Because the input length is given explicitly, the count includes no terminating null, so the
  // string holds only the converted characters.
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr,
                        nullptr);
  return narrow;
}

std::string utf8FromWide(const wchar_t* text) { return text ? utf8FromWide(std::wstring_view(text)) : std::string(); }

}  // namespace zorvane::platform::win
