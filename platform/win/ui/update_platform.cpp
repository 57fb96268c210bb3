/*
 * Verifies a downloaded installer's signature before starting it, and tells whether the program
 * runs with a package identity. verifyAndStart opens the file with read-only sharing and hands the
 * handle and path to checkSignature. It calls the start callback with the UTF-8 path only after
 * WinVerifyTrust accepted the file and the leaf signer's display name equals the publisher
 * exactly. The handle stays open until the callback returns, and each failure comes back as a
 * core::Status with its reason.
 */
#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "app/src/ui/updates/update_platform.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/win/ui/utf8_to_wide.h"

namespace zorvane::ui {
namespace {

// kernel32's GetCurrentPackageFullName (Windows 8 and later), looked up at
// run time so the program still starts where it is missing.
using GetCurrentPackageFullNameFn = LONG(WINAPI*)(UINT32*, PWSTR);

// Closes a CreateFileW handle on scope exit; CreateFileW reports failure as INVALID_HANDLE_VALUE,
// not null, so that is the value treated as empty.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Gives 0x and eight upper-case hex digits; the cast prints a negative code in two's complement,
// so -1 becomes 0xFFFFFFFF, ten characters plus the NUL within the 16.
std::string hex(LONG code) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

// Checks the signature of the open file (Authenticode for an executable; an
// .msix through the package signature provider that WinVerifyTrust routes it
// to) and compares the leaf signer's name with publisher.
core::Status checkSignature(HANDLE file, const std::wstring& path, const std::wstring& publisher) {
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = path.c_str();
  fileInfo.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  // VERIFY leaves the provider state open in hWVTStateData so the signer can be read from it; a
  // second call must close it.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  std::wstring signer;
  if (trust == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* sgnr = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = sgnr ? WTHelperGetProvCertFromChain(sgnr, 0) : nullptr;
    if (cert != nullptr && cert->pCert != nullptr) {
      const DWORD length = CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
      // The length counts the terminating NUL, so 1 means an empty name; the resize then drops the
      // NUL, so a length of 6 leaves 5 characters.
      if (length > 1) {
        signer.resize(length);
        CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, signer.data(), length);
        signer.resize(length - 1);
      }
    }
  }
  // Closing frees the state the certificate came from, so the name has to be copied into signer
  // before this; it runs whether the check passed or not.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  (void)WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  if (trust != ERROR_SUCCESS) return core::fail("WinVerifyTrust failed: " + hex(trust));
  if (signer.empty()) return core::fail("the signature names no signer");
  if (signer != publisher) return core::fail("it is signed by another publisher");
  return core::success();
}

class WinUpdatePlatform final : public IUpdatePlatform {
 public:
  bool packagedInstall() override {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return false;
    auto query = reinterpret_cast<GetCurrentPackageFullNameFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentPackageFullName")));
    if (query == nullptr) return false;
    UINT32 length = 0;
    // With a zero-length buffer the call answers ERROR_INSUFFICIENT_BUFFER only when the process
    // has a package identity; any other answer counts as not packaged.
    return query(&length, nullptr) == ERROR_INSUFFICIENT_BUFFER;
  }

  bool checksInstallers() override { return true; }

  core::Status verifyAndStart(const std::filesystem::path& installer, const std::string& publisher,
                              const std::function<void(const std::string&)>& start) override {
    if (publisher.empty()) return core::fail("this build names no publisher to check it against");
    const std::wstring path = installer.wstring();
    // Read sharing only: nobody can change, replace or delete the file from
    // the check until the installer has been started.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return core::fail("the file could not be opened (error " + std::to_string(GetLastError()) + ")");
    const core::Status signature = checkSignature(file.get(), path, utf8ToWide(publisher));
    if (!signature) return signature;
    const std::u8string text = installer.u8string();
    if (start) start(std::string(text.begin(), text.end()));
    return core::success();
  }
};

}  // namespace

std::unique_ptr<IUpdatePlatform> makeUpdatePlatform() { return std::make_unique<WinUpdatePlatform>(); }

}  // namespace zorvane::ui
