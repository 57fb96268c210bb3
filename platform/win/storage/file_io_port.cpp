#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

#include <windows.h>

#include <algorithm>
#include <string>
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

// The system's words for the last failed call ("There is not enough space on
// the disk."), without the line break FormatMessage ends them with.
Failure lastError() {
  const DWORD code = GetLastError();
  LPWSTR buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = pathToUtf8(std::filesystem::path(std::wstring(buffer, length)));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return fail(text);
}

class WinFileIo final : public IFileIoPort {
 public:
  // ownerOnly needs nothing here: the data folder lies in the user's own
  // profile, whose folder ACL already keeps other users out.
  Status createFolders(const std::filesystem::path& folder, bool) override {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    return success();
  }

  Status writeDurably(const std::filesystem::path& file, std::string_view content, bool) override {
    Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return lastError();
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
      DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteFile(h.get(), p, chunk, &written, nullptr)) return lastError();
      if (written == 0) return fail("nothing could be written");
      p += written;
      left -= written;
    }
    if (!FlushFileBuffers(h.get())) return lastError();
    if (!h.close()) return lastError();
    return success();
  }

  Status replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Same folder, so no copy is ever needed (a copy would not be atomic);
    // write-through returns only once the move is on the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return lastError();
    return success();
  }

  Status placeNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return lastError();
    return success();
  }

  void discard(const std::filesystem::path& file) override { (void)DeleteFileW(file.c_str()); }

  void syncFolder(const std::filesystem::path&) override {}

  Result<std::string> readWhole(const std::filesystem::path& path, std::size_t maxBytes) override {
    Handle h(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return lastError();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return lastError();
    // Never more than one byte past the limit, which tells that the file is
    // longer. Up to that, sized from the start, one byte over so that the
    // end is seen without growing: growing would leave copies of a secret
    // (identity.key) in freed memory.
    const std::size_t limit = maxBytes + 1;
    const std::size_t stated = size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) : 0;
    std::string out;
    out.resize(stated < maxBytes ? stated + 1 : limit);
    std::size_t used = 0;
    while (used < limit) {
      if (used == out.size()) out.resize(std::min(limit, out.size() + 4096));
      std::size_t room = out.size() - used;
      DWORD want = room > 0x10000000u ? 0x10000000u : static_cast<DWORD>(room);
      DWORD got = 0;
      if (!ReadFile(h.get(), out.data() + used, want, &got, nullptr)) return lastError();
      if (got == 0) break;
      used += got;
    }
    out.resize(used);
    return out;
  }

  // The data folder lies in the user's own profile, whose ACL already keeps
  // other users out.
  Result<unsigned> restrictToOwner(const std::filesystem::path&) override { return 0u; }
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
