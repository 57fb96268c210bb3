#pragma once
// When a window's picture counts as settled: the window has drawn (its
// picture is more than one colour) and has drawn since the change the
// test waits out (the picture differs from the one before it), and the
// picture has stayed the same for a while.
//
// A window that has not drawn a frame yet shows one colour all over on
// Xvfb (black: nothing was ever put there), however long it stays so; on a
// busy machine a window may be shown seconds before its first frame
// reaches the screen, so a picture that merely stays the same is no sign
// of a drawn window.
//
//   SettleJudge judge(before, 2s);
//   while (!judge.look(*x->captureWindow(w), Clock::now())) ...
//   or: waitForSettledPicture(*x, w, before, 90s);

#include <chrono>
#include <optional>

#include "tests/support/x11/xvfb.h"

namespace zorvane::test {

// Whether the picture shows anything drawn: not one colour all over.
bool drawnPicture(const Image& image);

// Judges a window's pictures, taken one after another, until one has
// settled: drawn, unlike `unlike` when given (the picture before the
// change), and the same as every picture taken since one `still` before it
// (by the times the pictures were taken).
class SettleJudge {
 public:
  using Clock = std::chrono::steady_clock;
  SettleJudge(std::optional<Image> unlike, Clock::duration still);

  // The next picture and when it was taken; true once a picture has settled.
  bool look(Image shot, Clock::time_point taken);
  const std::optional<Image>& settled() const { return settled_; }

 private:
  std::optional<Image> unlike_;
  Clock::duration still_;
  std::optional<Image> last_;
  Clock::time_point since_{};
  std::optional<Image> settled_;
};

// Pictures of the window, a few a second, until one has settled
// (SettleJudge); nothing when none has within timeout.
std::optional<Image> waitForSettledPicture(Xvfb& x, unsigned long window, const std::optional<Image>& unlike,
                                           std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds still = std::chrono::seconds(2));

}  // namespace zorvane::test
