// The orderly end the program's thread lends to a request that must see it
// complete before it answers (Windows' WM_ENDSESSION): run there at most
// once, only on the thread that lent it, only while it is lent and not
// while it is withheld (the frame drawing the pages).

#include "app/src/program/lent_end.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace zorvane::app {
namespace {

TEST(LentEnd, RunsOnceWhileLentAndNeverWhileWithheldOrOutsideTheLend) {
  int runs = 0;
  const std::function<void()> end = [&] { ++runs; };
  EXPECT_FALSE(runLentEnd()) << "nothing lent before the program's run";
  {
    const LentEnd lent(end);
    {
      // A request from inside the pages' drawing: only marked.
      const WithheldEnd withheld;
      EXPECT_FALSE(runLentEnd());
      EXPECT_EQ(runs, 0);
    }
    EXPECT_TRUE(runLentEnd());
    EXPECT_EQ(runs, 1);
    // Every window of the program gets the session's end: the second one
    // finds the end done.
    EXPECT_TRUE(runLentEnd());
    EXPECT_EQ(runs, 1);
  }
  EXPECT_FALSE(runLentEnd());
  EXPECT_EQ(runs, 1);
}

TEST(LentEnd, ARequestMadeWhileTheEndRunsDoesNotStartItAgain) {
  int runs = 0;
  bool innerAnswer = false;
  // A message dispatched from inside the end (a call of its own that waits
  // for another program's answer) asks again.
  const std::function<void()> end = [&] {
    ++runs;
    innerAnswer = runLentEnd();
  };
  const LentEnd lent(end);
  EXPECT_TRUE(runLentEnd());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(innerAnswer);
}

TEST(LentEndThreads, OnlyTheLendingThreadRunsTheEnd) {
  int runs = 0;
  const std::function<void()> end = [&] { ++runs; };
  const LentEnd lent(end);
  bool ranElsewhere = true;
  std::thread other([&] { ranElsewhere = runLentEnd(); });
  other.join();
  EXPECT_FALSE(ranElsewhere);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(runLentEnd());
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace zorvane::app
