#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include "core/src/log/log_file.h"

#include <windows.h>

namespace zorvane::core {
namespace {

class WinLogFile final : public ILogFile {
 public:
  explicit WinLogFile(HANDLE h) : h_(h) {}
  ~WinLogFile() override { CloseHandle(h_); }
  WinLogFile(const WinLogFile&) = delete;
  WinLogFile& operator=(const WinLogFile&) = delete;

  void append(std::string_view line) override {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteFile(h_, p, chunk, &written, nullptr) || written == 0) return;
      p += written;
      left -= written;
    }
  }

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<ILogFile> openLogFile(const std::filesystem::path& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the
  // end, as O_APPEND does; sharing lets a viewer read the log while we write.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WinLogFile>(h);
}

}  // namespace zorvane::core
