#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include <windows.h>

#include <system_error>

#include "core/src/storage/file_io_port.h"
#include "zorvane/core/file_io.h"

namespace zorvane::core {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  bool close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class WinFileIo final : public IFileIoPort {
 public:
  // ownerOnly needs nothing here: the data folder lies in the user's own
  // profile, whose folder ACL already keeps other users out.
  void createFolders(const std::filesystem::path& folder, bool) override {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }

  bool writeDurably(const std::filesystem::path& file, std::string_view content, bool) override {
    Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
      DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteFile(h.get(), p, chunk, &written, nullptr) || written == 0) return false;
      p += written;
      left -= written;
    }
    if (!FlushFileBuffers(h.get())) return false;
    return h.close();
  }

  bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Same folder, so no copy is ever needed (a copy would not be atomic);
    // write-through returns only once the move is on the disk.
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  bool placeNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }

  void discard(const std::filesystem::path& file) override { (void)DeleteFileW(file.c_str()); }

  void syncFolder(const std::filesystem::path&) override {}

  std::optional<std::string> readWhole(const std::filesystem::path& path) override {
    Handle h(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) {
      return std::nullopt;
    }
    // Sized from the start, one byte over so that the end is seen without
    // growing: growing would leave copies of a secret (identity.key) in freed
    // memory.
    std::string out;
    out.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t used = 0;
    for (;;) {
      if (used == out.size()) out.resize(out.size() + 4096);
      std::size_t room = out.size() - used;
      DWORD want = room > 0x10000000u ? 0x10000000u : static_cast<DWORD>(room);
      DWORD got = 0;
      if (!ReadFile(h.get(), out.data() + used, want, &got, nullptr)) return std::nullopt;
      if (got == 0) break;
      used += got;
    }
    out.resize(used);
    return out;
  }
};

}  // namespace

std::unique_ptr<IFileIoPort> makeFileIoPort() { return std::make_unique<WinFileIo>(); }


std::string pathToUtf8(const std::filesystem::path& path) {
  // WideCharToMultiByte replaces unpaired surrogates instead of failing, so
  // every path gets a text.
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  int len = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
  if (len <= 0) return {};
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), len,
                      nullptr, nullptr);
  return out;
}

}  // namespace zorvane::core
