// The receivers end with the program that started them: the receiver port
// puts every child into a job object that ends them when the program's
// handle to it closes, which is when the program ends, however it ends. A
// test program stands in for ZorvaneApp (tools/zv_win_receiver_parent.cpp,
// the same port) and is ended as a crash or Task Manager would end it.

#include "app/src/ui/receivers/receiver_process_port.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/process/child_process.h"
#include "core/src/process/line_io.h"
#include "display/src/ddc_worker/line_protocol.h"

namespace zorvane::ui {
namespace {

using namespace std::chrono_literals;

// Wine starts and ends a process in tens of milliseconds, a loaded machine
// in seconds.
constexpr DWORD kEndLimitMs = 60000;

// The processes named `name` whose parent is `parent` (Wine gives a console
// program a conhost.exe of its own beside them), each opened to wait for
// its end.
std::vector<HANDLE> openChildrenOf(DWORD parent, const std::wstring& name) {
  std::vector<HANDLE> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != parent || _wcsicmp(entry.szExeFile, name.c_str()) != 0) continue;
    if (HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
      children.push_back(child);
    }
  }
  CloseHandle(snapshot);
  return children;
}

TEST(WinReceiverJob, ReceiversEndWhenTheProgramThatStartedThemIsEnded) {
  core::process::SpawnRequest request;
  request.program = ZV_TOOL_zv_win_receiver_parent;
  request.arguments = {ZV_TOOL_zv_win_child, "2"};
  core::Result<std::unique_ptr<core::process::IChildProcess>> parent = core::process::spawnChild(request);
  ASSERT_TRUE(parent) << parent.error();
  const std::optional<core::process::Line> line =
      core::process::readLine(*(*parent)->output(), core::ddc_ipc::kMaxLineLength);
  ASSERT_TRUE(line);
  ASSERT_EQ(line->text, "started 2");

  std::vector<HANDLE> receivers = openChildrenOf(static_cast<DWORD>((*parent)->id()), L"zv_win_child.exe");
  ASSERT_EQ(receivers.size(), 2u) << "the stand-in receivers are not found as the parent's children";
  for (HANDLE receiver : receivers) {
    EXPECT_EQ(WaitForSingleObject(receiver, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a receiver ended early";
    BOOL inJob = FALSE;
    if (IsProcessInJob(receiver, nullptr, &inJob)) {
      EXPECT_TRUE(inJob) << "a receiver runs outside any job";
    }
  }

  // Ended from outside: no orderly stop of its own runs.
  (*parent)->terminate();
  ASSERT_TRUE((*parent)->wait(60s));
  for (HANDLE receiver : receivers) {
    EXPECT_EQ(WaitForSingleObject(receiver, kEndLimitMs), static_cast<DWORD>(WAIT_OBJECT_0))
        << "a receiver outlived the program that started it";
    TerminateProcess(receiver, 0);  // a survivor must not outlive the test either
    CloseHandle(receiver);
  }
}

TEST(WinReceiverJob, QuitStillStopsAReceiverInTheJob) {
  const std::unique_ptr<IReceiverProcessPort> port = makeReceiverProcessPort();
  std::uint32_t error = 0;
  std::unique_ptr<IReceiverChild> child = port->start(ZV_TOOL_zv_win_child, {"hang"}, error);
  ASSERT_TRUE(child) << "error " << error;
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(child->running());
  child->terminate(std::chrono::milliseconds(kEndLimitMs));
  EXPECT_FALSE(child->running());

  // A start that fails is told with the system's reason, as before.
  EXPECT_FALSE(port->start(std::string(ZV_WIN_SOURCE_DIR) + "\\no-such-receiver.exe", {}, error));
  EXPECT_NE(error, 0u);
}

}  // namespace
}  // namespace zorvane::ui
