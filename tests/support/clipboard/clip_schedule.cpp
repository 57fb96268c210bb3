#include "tests/support/clipboard/clip_schedule.h"

#include <cstdlib>
#include <random>
#include <sstream>
#include <utility>

#include "zorvane/core/clipboard_sync.h"

namespace zorvane::testing {
namespace {

// Bytes one at a time; zeros once they run out.
class ClipByteSource {
 public:
  explicit ClipByteSource(std::function<bool(uint8_t&)> next) : next_(std::move(next)) {}
  uint8_t byte() {
    uint8_t b = 0;
    if (!next_(b)) exhausted_ = true;
    return exhausted_ ? 0 : b;
  }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  bool exhausted() const { return exhausted_; }

 private:
  std::function<bool(uint8_t&)> next_;
  bool exhausted_ = false;
};

// A clock's offset from real time: right, seconds, minutes or hours off,
// about a day off either way, two or three days off; ahead or behind.
int64_t decodeOffset(ClipByteSource& in) {
  const uint8_t how = in.byte();
  const uint8_t amount = in.byte();
  const int64_t sign = (how & 8) != 0 ? -1 : 1;
  int64_t ms = 0;
  switch (how % 8) {
    case 0: ms = 0; break;
    case 1: ms = amount * 250; break;                                        // up to a minute
    case 2: ms = amount * 15 * kClipSecondMs; break;                         // up to an hour
    case 3: ms = amount * 6 * kClipMinuteMs; break;                          // up to a day and a bit
    case 4: ms = kClipDayMs + (amount - 128) * 2 * kClipSecondMs; break;     // a day, give or take 4 min
    case 5: ms = kClipDayMs + (amount - 128) * 2 * kClipMinuteMs; break;     // a day, give or take 4 h
    case 6: ms = 2 * kClipDayMs + amount * (kClipDayMs / 255); break;        // two to three days
    default: ms = kClipDayMs - kClipMinuteMs; break;                         // an honest clock 23 h 59 min fast
  }
  return sign * ms;
}

int64_t decodeAdvance(ClipByteSource& in) {
  const uint8_t how = in.byte();
  const uint8_t amount = in.byte();
  switch (how % 6) {
    case 0: return 1 + amount % 20;                  // within one delivery
    case 1: return 20 + amount;                      // within a poll
    case 2: return 250 + amount * 2;                 // a poll or two
    case 3: return 700 + amount * 10;                // seconds
    case 4: return 50;                               // a copy looked at later
    default: return 3000 + amount * 20;              // up to 8 s
  }
}

// A text's length: short mostly, sometimes one to three chunks.
uint32_t decodeSize(ClipByteSource& in) {
  const uint8_t b = in.byte();
  if ((b & 0xE0) != 0xE0) return 0;
  const uint32_t chunk = static_cast<uint32_t>(core::kClipChunkBytes);
  return chunk * (b % 3) + 1 + (b & 0x1F) * 997;
}

// The two ends of a link, told apart.
void decodePair(ClipByteSource& in, int computers, ClipStep& step) {
  const uint8_t b = in.byte();
  step.node = b % computers;
  step.other = (step.node + 1 + (b / 4) % (computers - 1)) % computers;
  step.first = (b & 0x80) != 0 ? 1 : 0;
}

ClipSchedule decode(ClipByteSource& in, std::size_t maxSteps, int64_t maxMs) {
  ClipSchedule s;
  const uint8_t head = in.byte();
  s.computers = 2 + head % 3;
  s.seed = in.word();
  s.maxDelayMs = 2 + (head / 4) % 40;
  for (int n = 0; n < s.computers; ++n) {
    s.offsets.push_back(decodeOffset(in));
    s.tellsCopyTime.push_back((head & (0x80 >> n)) == 0);
  }
  int64_t ms = 0;
  while (s.steps.size() < maxSteps && ms < maxMs) {
    const uint8_t op = in.byte();
    if (in.exhausted()) break;
    ClipStep step;
    switch (op % 16) {
      case 0: case 1: case 2: case 3: case 4:
        step.kind = ClipStep::Kind::Advance;
        step.ms = decodeAdvance(in);
        ms += step.ms;
        break;
      case 5: case 6: case 7:
        step.kind = ClipStep::Kind::Copy;
        step.node = in.byte() % s.computers;
        step.size = decodeSize(in);
        break;
      case 8: {
        // The high bit of the computer's byte: its program restarts instead.
        const uint8_t b = in.byte();
        step.kind = (b & 0x80) != 0 ? ClipStep::Kind::Restart : ClipStep::Kind::Recopy;
        step.node = (b & 0x7F) % s.computers;
        break;
      }
      case 9: case 10:
        step.kind = ClipStep::Kind::LinkDown;
        decodePair(in, s.computers, step);
        break;
      case 11: case 12:
        step.kind = ClipStep::Kind::LinkUp;
        decodePair(in, s.computers, step);
        break;
      case 13:
        step.kind = ClipStep::Kind::ClockStep;
        step.node = in.byte() % s.computers;
        step.ms = decodeOffset(in);
        break;
      case 14:
        // Set right: the most common step of a clock.
        step.kind = ClipStep::Kind::ClockStep;
        step.node = in.byte() % s.computers;
        step.ms = 0;
        break;
      default:
        step.kind = ClipStep::Kind::FaultyOffer;
        step.node = in.byte() % s.computers;
        step.mode = in.byte() % kClipFarPlaces;
        break;
    }
    s.steps.push_back(step);
  }
  return s;
}

std::string fixed3(int64_t ms) {
  std::ostringstream out;
  out << ms / 1000 << '.' << (ms % 1000 < 100 ? "0" : "") << (ms % 1000 < 10 ? "0" : "") << ms % 1000;
  return out.str();
}

}  // namespace

std::string clipComputerName(int node) {
  return node >= 0 && node < kClipMaxComputers ? std::string(1, static_cast<char>('A' + node)) : "?";
}

std::string clipOffsetText(int64_t ms) {
  if (ms == 0) return "0";
  std::string text = ms > 0 ? "+" : "-";
  int64_t left = std::llabs(ms);
  const auto part = [&](int64_t unit, const char* name) {
    if (left < unit) return;
    text += std::to_string(left / unit) + " " + name + " ";
    left %= unit;
  };
  part(kClipDayMs, "d");
  part(kClipHourMs, "h");
  part(kClipMinuteMs, "min");
  if (left > 0) text += fixed3(left) + " s ";
  text.pop_back();
  return text;
}

std::string describe(const ClipStep& step) {
  const std::string n = clipComputerName(step.node);
  const std::string o = clipComputerName(step.other);
  switch (step.kind) {
    case ClipStep::Kind::Advance: return "advance " + std::to_string(step.ms) + " ms";
    case ClipStep::Kind::Copy:
      return "copy on " + n + (step.size > 0 ? " (" + std::to_string(step.size) + " bytes)" : "");
    case ClipStep::Kind::Recopy: return "re-copy on " + n + " (the same content again)";
    case ClipStep::Kind::LinkDown: return "link " + n + "-" + o + " down";
    case ClipStep::Kind::LinkUp: return "link " + n + "-" + o + " up (" + (step.first ? o : n) + " hears first)";
    case ClipStep::Kind::ClockStep: return "clock of " + n + " set to real time " + clipOffsetText(step.ms);
    case ClipStep::Kind::FaultyOffer: {
      static const char* const places[] = {"2^63", "UINT64_MAX", "its clock + 10 d", "its clock + 1 d - 60 s",
                                           "its clock + 1 d + 60 s"};
      return "faulty peer offers " + n + " an item at " + places[step.mode % kClipFarPlaces];
    }
    case ClipStep::Kind::Restart: return "the program on " + n + " restarts";
    case ClipStep::Kind::Expect: {
      std::string who;
      for (int i = 0; i < kClipMaxComputers; ++i) {
        if ((step.mask & (1u << i)) != 0) who += clipComputerName(i);
      }
      return "once quiet, " + who + " hold copy #" + std::to_string(step.serial);
    }
  }
  return "?";
}

std::string describe(const ClipSchedule& schedule) {
  std::ostringstream out;
  out << "schedule \"" << schedule.name << "\": " << schedule.computers << " computers, seed " << schedule.seed
      << ", messages take 1-" << schedule.maxDelayMs << " ms\n";
  for (int n = 0; n < schedule.computers; ++n) {
    out << "  " << clipComputerName(n) << ": clock " << clipOffsetText(schedule.offsets.at(n)) << ", clipboard "
        << (schedule.tellsCopyTime.at(n) ? "tells" : "does not tell") << " copy time";
    if (static_cast<std::size_t>(n) < schedule.pollPhaseMs.size()) out << ", polls first at " << schedule.pollPhaseMs[n] << " ms";
    out << "\n";
  }
  int copies = 0;
  int faulty = 0;
  for (std::size_t i = 0; i < schedule.steps.size(); ++i) {
    const ClipStep& step = schedule.steps[i];
    out << "  " << i << ": " << describe(step);
    if (step.kind == ClipStep::Kind::Copy) out << "  [copy #" << ++copies << "]";
    if (step.kind == ClipStep::Kind::FaultyOffer) out << "  [faulty #" << ++faulty << "]";
    out << "\n";
  }
  return out.str();
}

ClipSchedule clipScheduleFromBytes(std::span<const uint8_t> bytes, std::size_t maxSteps, int64_t maxMs) {
  std::size_t at = 0;
  ClipByteSource in([&](uint8_t& b) {
    if (at >= bytes.size()) return false;
    b = bytes[at++];
    return true;
  });
  ClipSchedule s = decode(in, maxSteps, maxMs);
  s.name = "fuzz input";
  return s;
}

ClipSchedule clipScheduleFromSeed(uint64_t seed, int64_t simulatedMs) {
  std::mt19937_64 random(seed);
  ClipByteSource in([&](uint8_t& b) {
    b = static_cast<uint8_t>(random() >> 56);
    return true;
  });
  ClipSchedule s = decode(in, SIZE_MAX, simulatedMs);
  s.name = "seed " + std::to_string(seed);
  return s;
}

}  // namespace zorvane::testing
