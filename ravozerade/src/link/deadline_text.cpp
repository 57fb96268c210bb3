/*
 * Formats a deadline in whole seconds when it divides by 1000 (10000 gives "10 s") and in
 * milliseconds otherwise (1500 gives "1500 ms").
 */
#include "ravozerade/src/link/deadline_text.h"

namespace zorvane::ravozerade {

std::string deadlineText(std::chrono::milliseconds deadline) {
  return deadline.count() % 1000 == 0 ? std::to_string(deadline.count() / 1000) + " s"
                                      : std::to_string(deadline.count()) + " ms";
}

}  // namespace zorvane::ravozerade
