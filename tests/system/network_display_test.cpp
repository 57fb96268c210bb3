// The network display set up through the window of the program as the build
// made it: saving the dialog with the display enabled starts the receiver
// the build put beside the program (as an installation has it), with the
// Mac's address typed into the dialog and its monitor, and the receiver
// then reaches for its Mac: a stand-in Mac (tests/tools/zv_mac_peer)
// listening at that address sees it connect, again and again, since the
// two were never paired.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/net/net_namespaces.h"
#include "tests/support/receiver/mac_peer.h"
#include "tests/support/system/system_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// The stream service's port the receiver connects to by default.
constexpr int kStreamPort = 47805;

struct ChildProgram {
  pid_t pid = 0;
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's own name
};

// A child process of the program as procfs shows it.
std::optional<ChildProgram> describeChild(pid_t pid) {
  std::error_code ec;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  const std::filesystem::path program = std::filesystem::read_symlink(proc / "exe", ec);
  if (ec) return std::nullopt;
  const std::string cmdline = readText(proc / "cmdline");
  std::vector<std::string> words;
  for (std::size_t start = 0; start < cmdline.size();) {
    const std::size_t end = cmdline.find('\0', start);
    words.push_back(cmdline.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (words.empty()) return std::nullopt;
  return ChildProgram{pid, program, std::vector<std::string>(words.begin() + 1, words.end())};
}

using SystemNetworkDisplay = OneComputer;

TEST_F(SystemNetworkDisplay, SavedEnabledItStartsTheReceiverBesideTheProgramWhichReachesForTheMac) {
  Computer& a = pc(0);
  const std::filesystem::path app = std::filesystem::path(ZV_APP_PATH);
  const std::filesystem::path receiver = std::filesystem::path(ZV_RECEIVER_PATH);
  EXPECT_EQ(receiver.parent_path(), app.parent_path()) << "the build puts the two programs in one folder";

  // The Mac: beside the program on its computer, at its address.
  MacPeer mac;
  std::vector<std::string> launcher = {NetNamespacePair::ipProgram()};
  for (const std::string& arg : lan_->execArgs(a.index())) launcher.push_back(arg);
  ASSERT_TRUE(mac.start({"--address", a.address(), "--port", std::to_string(kStreamPort)}, launcher))
      << mac.transcript();

  ASSERT_TRUE(a.start()) << a.failure();
  ASSERT_TRUE(a.openPage("Displays")) << a.failure();
  ASSERT_TRUE(a.clickText("Configure display", kButton)) << a.failure();
  ASSERT_TRUE(a.waitForText("Configure network display", std::nullopt, 10s)) << a.failure();
  // No computer is paired, so the address field shows its hint.
  ASSERT_TRUE(a.clickText("192.168.1.50", kField)) << a.failure();
  a.typeText(a.address());
  ASSERT_TRUE(a.setSwitch("Enable virtual display", true)) << a.failure();
  a.keepShot("dialog");
  ASSERT_TRUE(a.clickText("Save changes", kButton)) << a.failure();
  // The toast (a line after a status dot, wrapped where it is long) says
  // whether the receiver started.
  const std::string started = "Showing virtual display";
  const std::string missing = "RavOzerade helper binary";
  std::string toast;
  waitFor(
      [&] {
        if (a.shows(started, kStatusLine)) toast = started;
        if (a.shows(missing, kStatusLine)) toast = missing;
        return !toast.empty();
      },
      10s, 50ms);
  a.keepShot("saved");
  ASSERT_EQ(toast, started) << "the window said \"" << toast << " ...\"";

  // The program's child is the receiver beside it, told the Mac's address
  // and the monitor as the dialog had them.
  std::optional<ChildProgram> child;
  ASSERT_TRUE(waitFor(
      [&] {
        for (pid_t pid : a.programChildren()) {
          std::optional<ChildProgram> described = describeChild(pid);
          if (described && described->program.filename() == receiver.filename()) child = described;
        }
        return child.has_value();
      },
      10s))
      << "no receiver among the program's children";
  EXPECT_EQ(std::filesystem::weakly_canonical(child->program), std::filesystem::weakly_canonical(receiver));
  EXPECT_EQ(child->arguments, (std::vector<std::string>{"--host", a.address(), "--monitor", "2"}));

  // It reaches for the Mac; the Mac is not paired with this computer, so it
  // refuses the Mac and comes back.
  ASSERT_TRUE(mac.waitEvent("connected", 30s)) << mac.transcript();
  ASSERT_TRUE(mac.waitEvent("connected", 30s, [](const json::Value& e) { return intField(e, "conn") == 2; }))
      << mac.transcript();
  // Its window opened on this computer's screen.
  EXPECT_NE(a.xvfb().findWindow("Zorvane Virtual Display", 30s), 0u);
  EXPECT_TRUE(a.running());
}

}  // namespace
}  // namespace zorvane::test
