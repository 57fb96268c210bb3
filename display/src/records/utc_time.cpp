#include "zorvane/display/utc_time.h"

#include <chrono>
#include <cstdio>

namespace zorvane::display {

std::string utcNowIso8601() {
  // Civil-from-days arithmetic instead of gmtime: gmtime shares a static
  // buffer between threads and gmtime_r/gmtime_s differ by platform.
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> tod{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()));
  return text;
}

}  // namespace zorvane::display
