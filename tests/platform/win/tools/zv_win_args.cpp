// Windows test program: prints the arguments it was started with, as the
// system splits its command line (CommandLineToArgvW), one per line in hex of
// their UTF-8, and exits with their number. The first is the program itself
// and is left out.

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* wide) {
  const int len = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (len <= 1) return {};
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), len, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return 255;
  std::string out;
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 1; i < count; ++i) {
    for (unsigned char c : utf8(args[i])) {
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
    out.push_back('\n');
  }
  LocalFree(args);
  DWORD written = 0;
  HANDLE stdOut = GetStdHandle(STD_OUTPUT_HANDLE);
  for (std::size_t at = 0; at < out.size(); at += written) {
    if (!WriteFile(stdOut, out.data() + at, static_cast<DWORD>(out.size() - at), &written, nullptr) ||
        written == 0) {
      return 254;
    }
  }
  return count - 1;
}
