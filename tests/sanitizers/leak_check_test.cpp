// The leak check that AddressSanitizer builds run when a program ends: it
// must not die on the program's thread-local blocks
// (tests/support/sanitizer_options.cpp), and it still reports a real leak.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/process/child_process.h"
#include "tests/support/test_paths.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

// zv_tls_probe puts its thread's block of a loaded module where the
// sanitizer's guess at glibc's layout misreads it; started as the tests
// start every program, it ends cleanly, leak check included.
TEST(LeakCheckAtExit, AThreadLocalBlockWhereTheSanitizerMisreadsItDoesNotEndTheCheck) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "only AddressSanitizer builds check for leaks at exit";
#endif
  ChildProcess child;
  ASSERT_TRUE(child.start(ZV_TOOL_zv_tls_probe, {}));
  const std::optional<int> code = child.wait(60s);
  const std::string output = child.fullTranscript();
  EXPECT_EQ(code, std::optional<int>(0)) << output;
  EXPECT_NE(output.find("thread-local block allocated"), std::string::npos) << output;
  EXPECT_EQ(output.find("LeakSanitizer"), std::string::npos) << output;
}

TEST(LeakCheckAtExit, ALeakStillFailsTheProgram) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "only AddressSanitizer builds check for leaks at exit";
#endif
  ChildProcess child;
  ASSERT_TRUE(child.start(ZV_TOOL_zv_tls_probe, {"--leak"}));
  const std::optional<int> code = child.wait(60s);
  const std::string output = child.fullTranscript();
  EXPECT_NE(code, std::optional<int>(0)) << output;
  EXPECT_NE(output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << output;
  EXPECT_NE(output.find("Direct leak of 8000 byte(s) in 8 object(s)"), std::string::npos) << output;
}

}  // namespace
}  // namespace zorvane::test
