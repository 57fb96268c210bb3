#pragma once
// The fixture of the system tests (tests/system/): a LAN of network
// namespaces (NamespaceLan) with one Computer on each, named as the test
// asks, none started yet, and as many hosts as it asks for where no
// ZorvaneApp runs (for test tools that play a peer: PeerToolHost), after
// the computers on the LAN. The test skips itself, naming why, only when this
// machine cannot make network namespaces (not root, no iproute2) or has no
// Xvfb; any other failure to build the world fails it.
//
// Each test suite is its own ctest entry, so suites run in parallel with
// each other; every suite builds its own LAN, Xvfbs and folders.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/net/namespace_lan.h"
#include "tests/support/system/computer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/screen_text.h"

namespace zorvane::test {

class SystemTest : public ::testing::Test {
 protected:
  explicit SystemTest(std::vector<std::string> names, int toolHosts = 0)
      : names_(std::move(names)), toolHosts_(toolHosts) {}

  void SetUp() override {
    std::string reason;
    bool skip = false;
    lan_ = NamespaceLan::create(static_cast<int>(names_.size()) + toolHosts_, reason, skip);
    if (!lan_ && skip) GTEST_SKIP() << "no network namespaces for the computers: " << reason;
    ASSERT_TRUE(lan_) << "cannot build the LAN: " << reason;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      std::unique_ptr<Computer> pc = Computer::make(*lan_, static_cast<int>(i), names_[i], reader_, reason, skip);
      if (!pc && skip) GTEST_SKIP() << "no X server for the windows: " << reason;
      ASSERT_TRUE(pc) << reason;
      computers_.push_back(std::move(pc));
    }
  }

  void TearDown() override {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const double seconds = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                           static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    std::printf("the test process has used %.1f s of CPU\n", seconds);
  }

  Computer& pc(std::size_t i) { return *computers_.at(i); }
  const Computer& pc(std::size_t i) const { return *computers_.at(i); }
  // The LAN's index of tool host i.
  int toolHost(int i) const { return static_cast<int>(names_.size()) + i; }

  ScreenText reader_;
  // Files every computer of the test reaches (a shared monitor's state).
  TempDir shared_;
  std::vector<std::string> names_;
  int toolHosts_ = 0;
  // Declared after the LAN, so the programs end before their namespaces go.
  std::unique_ptr<NamespaceLan> lan_;
  std::vector<std::unique_ptr<Computer>> computers_;
};

// One computer, "PC A"; two add "PC B"; three add "PC C".
class OneComputer : public SystemTest {
 protected:
  OneComputer() : SystemTest({"PC A"}) {}
};

class TwoComputers : public SystemTest {
 protected:
  TwoComputers() : SystemTest({"PC A", "PC B"}) {}
};

class ThreeComputers : public SystemTest {
 protected:
  ThreeComputers() : SystemTest({"PC A", "PC B", "PC C"}) {}
};

}  // namespace zorvane::test
