/*
 * Decides when a window's captured picture has settled. SettleJudge keeps the last picture and
 * when it first appeared; each different shot restarts that wait, and an unchanged one is accepted
 * once it is drawn, unlike the earlier picture, and held for `still`. waitForSettledPicture feeds
 * it captures every 250 ms.
 */
#include "tests/support/x11/settled_picture.h"

#include <algorithm>
#include <utility>

#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

bool samePicture(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

}  // namespace

bool drawnPicture(const Image& image) {
  if (image.rgb.size() < 6) return false;
  // Each pixel after the first is compared with the first; one mismatch means more than one
  // colour.
  for (std::size_t i = 3; i + 2 < image.rgb.size(); i += 3) {
    if (!std::equal(image.rgb.begin() + static_cast<std::ptrdiff_t>(i),
                    image.rgb.begin() + static_cast<std::ptrdiff_t>(i + 3), image.rgb.begin())) {
      return true;
    }
  }
  return false;
}

SettleJudge::SettleJudge(std::optional<Image> unlike, Clock::duration still)
    : unlike_(std::move(unlike)), still_(still) {}

bool SettleJudge::look(Image shot, Clock::time_point taken) {
  if (settled_) return true;
  // A changed picture restarts the still period from its own capture time.
  if (!last_ || !samePicture(shot, *last_)) {
    last_ = std::move(shot);
    since_ = taken;
    return false;
  }
  if (!drawnPicture(*last_)) return false;
  if (unlike_ && samePicture(*last_, *unlike_)) return false;
  if (taken - since_ < still_) return false;
  // Latched: later calls return true at once.
  settled_ = last_;
  return true;
}

std::optional<Image> waitForSettledPicture(Xvfb& x, unsigned long window, const std::optional<Image>& unlike,
                                           std::chrono::milliseconds timeout, std::chrono::milliseconds still) {
  SettleJudge judge(unlike, still);
  waitFor(
      [&] {
        const SettleJudge::Clock::time_point taken = SettleJudge::Clock::now();
        std::optional<Image> shot = x.captureWindow(window);
        // A failed capture counts as not settled and leaves the judge unchanged.
        return shot && judge.look(std::move(*shot), taken);
      },
      timeout, std::chrono::milliseconds(250));
  // Empty when no picture settled before the timeout.
  return judge.settled();
}

}  // namespace zorvane::test
