// Windows test program: a user copying text from another program, timed
// around the writes of the program under test.
//   zv_win_copier <events> <copies> <latest µs> <seed>
// makes <copies> copies. Before each it waits for the event "<events>-go",
// then for a random time from 0 to <latest> microseconds, then places the
// text "copy <n>" (n counted from 0) as a program does: its own window
// opens the clipboard (tried again while another program holds it),
// empties it, sets CF_UNICODETEXT and closes it. It then sets
// "<events>-done". While it waits it answers its windows' messages, as a
// program with a window does. Exits with 0 when every copy was placed; 2
// when the arguments or events are wrong, 3 when a copy could not be
// placed, 4 when a "go" did not come within a minute.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr wchar_t kOwnerClass[] = L"ZvWinCopierOwner";

HWND makeOwner() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kOwnerClass;
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, kOwnerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Waits without sleeping: Sleep's granularity is a millisecond or more, far
// coarser than the moments the copies are to land in.
void spinMicroseconds(uint32_t us) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const int64_t ticks = static_cast<int64_t>(us) * frequency.QuadPart / 1000000;
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < ticks);
}

bool copyText(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return false;
  std::memcpy(GlobalLock(block), text.c_str(), bytes);
  GlobalUnlock(block);
  HWND owner = makeOwner();
  bool open = false;
  // The program under test holds the clipboard for its writes: a user's
  // copy then waits for it, as a copy from any program would.
  const ULONGLONG giveUpAt = GetTickCount64() + 10000;
  while (!open && GetTickCount64() < giveUpAt) {
    open = OpenClipboard(owner) != 0;
    if (!open) Sleep(0);
  }
  bool placed = false;
  if (open) {
    placed = EmptyClipboard() != 0 && SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
  }
  if (!placed) GlobalFree(block);
  if (owner != nullptr) DestroyWindow(owner);
  return placed;
}

// Waits for the event while answering the messages sent to this thread's
// windows. Under Wine every OpenClipboard first sends the clipboard owner's
// window a message and waits up to 5 s for the answer; the window of a copy
// owns the clipboard from its copy until it is destroyed, and a message sent
// to it in between is answered only here.
bool waitAnswering(HANDLE event, DWORD timeoutMs) {
  const ULONGLONG giveUpAt = GetTickCount64() + timeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= giveUpAt) return false;
    const DWORD woke = MsgWaitForMultipleObjects(1, &event, FALSE, static_cast<DWORD>(giveUpAt - now), QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return true;
    if (woke != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string events = argv[1];
  const int copies = std::atoi(argv[2]);
  const uint32_t latestUs = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  std::minstd_rand random(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, (events + "-go").c_str());
  HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-done").c_str());
  if (go == nullptr || done == nullptr) return 2;
  std::uniform_int_distribution<uint32_t> delay(0, latestUs);
  for (int n = 0; n < copies; ++n) {
    if (!waitAnswering(go, 60000)) return 4;
    spinMicroseconds(delay(random));
    if (!copyText(L"copy " + std::to_wstring(n))) return 3;
    SetEvent(done);
  }
  return 0;
}
