// The data folder from LOCALAPPDATA, read as UTF-16 from the process's
// environment block.

#include "zorvane/core/data_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorvane::core {
namespace {

std::optional<std::wstring> getVariable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD len = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(len);
  return value;
}

// Restores LOCALAPPDATA as it was.
class LocalAppDataGuard {
 public:
  LocalAppDataGuard() : saved_(getVariable(L"LOCALAPPDATA")) {}
  ~LocalAppDataGuard() { SetEnvironmentVariableW(L"LOCALAPPDATA", saved_ ? saved_->c_str() : nullptr); }

 private:
  std::optional<std::wstring> saved_;
};

TEST(WinDataDir, FromLocalAppData) {
  struct Case {
    const char* name;
    const wchar_t* value;  // null: unset
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"plain", L"C:\\Users\\ann\\AppData\\Local", L"C:\\Users\\ann\\AppData\\Local\\Zorvane"},
      {"trailing separator", L"D:\\Profiles\\", L"D:\\Profiles\\Zorvane"},
      {"outside the code page", L"C:\\Users\\Zo\u00EB\u65E5\u672C\\AppData\\Local",
       L"C:\\Users\\Zo\u00EB\u65E5\u672C\\AppData\\Local\\Zorvane"},
      {"unset", nullptr, L"ZorvaneData"},
      {"empty", L"", L"ZorvaneData"},
  };
  LocalAppDataGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", c.value) || c.value == nullptr);
    EXPECT_EQ(defaultDataDir().native(), std::wstring(c.expected));
  }
}

// The variable as Windows (here: Wine) sets it for the user.
TEST(WinDataDir, TheUsersOwnLocalAppDataIsAbsolute) {
  const std::optional<std::wstring> local = getVariable(L"LOCALAPPDATA");
  if (!local || local->empty()) GTEST_SKIP() << "LOCALAPPDATA is not set for this user";
  const std::filesystem::path dir = defaultDataDir();
  EXPECT_TRUE(dir.is_absolute()) << dir.string();
  EXPECT_EQ(dir.filename(), L"Zorvane");
  EXPECT_EQ(dir.parent_path(), std::filesystem::path(*local));
}

}  // namespace
}  // namespace zorvane::core
