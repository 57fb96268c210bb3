#include "tests/support/clipboard/clip_schedule.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <utility>

#include "zorvane/core/clipboard_sync.h"

namespace zorvane::testing {
namespace {

// The bytes, in short. Every number has a plain form that random bytes
// mostly give, and an exact one (escape) that the encoder writes.
//
//   head    computers (2 + b % 3) and topology ((b / 3) % 4: mesh, mesh,
//           star, chain); message delay (2 + b % 40); bits 0-3: that
//           computer's clipboard does not tell copy time, bit 4: poll phases
//           follow; the seed (2 bytes); each computer's clock; the phases
//   clock   class byte: % 16 below 12: within 2 s ((next - 128) * 16 ms);
//           12: up to 2 h; 13: about a day; 14, 15: two to three days (high
//           bit: behind); 0xFF: exact, 5 bytes
//   steps   an opcode byte (% 32) and its bytes (decode below); opcodes 7
//           and 31 are a scene (kind % 9): a few steps that reach a known
//           hard case together
// The exact forms are whole bytes of their own, so that random bytes seldom
// give them, and bounded to what a run can play.
constexpr int kOps = 32;
constexpr uint8_t kExact = 0xFF;
constexpr int64_t kExactAdvanceMs = 10 * kClipMinuteMs;
constexpr uint32_t kExactSizeBytes = 256 * 1024;

// Bytes one at a time; zeros once they run out.
class ClipByteSource {
 public:
  explicit ClipByteSource(std::function<bool(uint8_t&)> next) : next_(std::move(next)) {}
  uint8_t byte() {
    uint8_t b = 0;
    if (!next_(b)) exhausted_ = true;
    return exhausted_ ? 0 : b;
  }
  uint64_t number(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | byte();
    return value;
  }
  bool exhausted() const { return exhausted_; }

 private:
  std::function<bool(uint8_t&)> next_;
  bool exhausted_ = false;
};

class ClipByteSink {
 public:
  void byte(int b) { bytes_.push_back(static_cast<uint8_t>(b)); }
  void number(uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) byte(static_cast<int>((value >> (8 * i)) & 0xFF));
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

constexpr int64_t kExactClockLimit = int64_t{1} << 39;

// A clock's offset from real time: mostly within two seconds, sometimes
// minutes to hours, about a day or two to three days off, ahead or behind.
int64_t decodeOffset(ClipByteSource& in) {
  const uint8_t how = in.byte();
  const int64_t sign = (how & 0x80) != 0 ? -1 : 1;
  const uint8_t kind = how % 16;
  if (how == kExact) {
    const uint64_t raw = in.number(5);
    return static_cast<int64_t>(raw) - ((raw & (uint64_t{1} << 39)) != 0 ? (int64_t{1} << 40) : 0);
  }
  const int64_t amount = in.byte();
  if (kind < 12) return (amount - 128) * 16;
  switch (kind) {
    case 12: return sign * amount * 30 * kClipSecondMs;                         // up to two hours
    case 13: return sign * (kClipDayMs + (amount - 128) * 2 * kClipMinuteMs);   // a day, give or take 4 h
    default: return sign * (2 * kClipDayMs + amount * (kClipDayMs / 255));     // two to three days
  }
}

void encodeOffset(ClipByteSink& out, int64_t ms) {
  ms = std::clamp(ms, -kExactClockLimit, kExactClockLimit - 1);
  out.byte(kExact);
  out.number(static_cast<uint64_t>(ms) & ((uint64_t{1} << 40) - 1), 5);
}

int64_t decodeAdvance(ClipByteSource& in) {
  const uint8_t how = in.byte();
  if (how == kExact) return 1 + static_cast<int64_t>(in.number(3)) % kExactAdvanceMs;
  const uint8_t amount = in.byte();
  switch (how % 8) {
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
  if (b == kExact) return static_cast<uint32_t>(in.number(3)) % kExactSizeBytes;
  if ((b & 0xE0) != 0xE0) return 0;
  const uint32_t chunk = static_cast<uint32_t>(core::kClipChunkBytes);
  return chunk * (b % 3) + 1 + (b & 0x1F) * 997;
}

// The two ends of a paired link, told apart.
void decodePair(ClipByteSource& in, const ClipSchedule& s, ClipStep& step) {
  const uint8_t b = in.byte();
  const std::vector<std::pair<int, int>> pairs = clipPairs(s.computers, s.topology);
  const auto& [low, high] = pairs[(b & 0x3F) % pairs.size()];
  const bool swapped = (b & 0x40) != 0;
  step.node = swapped ? high : low;
  step.other = swapped ? low : high;
  step.first = (b & 0x80) != 0 ? 1 : 0;
}

void encodePair(ClipByteSink& out, const ClipSchedule& s, const ClipStep& step) {
  const std::vector<std::pair<int, int>> pairs = clipPairs(s.computers, s.topology);
  const std::pair<int, int> want{std::min(step.node, step.other), std::max(step.node, step.other)};
  const auto found = std::find(pairs.begin(), pairs.end(), want);
  const int index = found == pairs.end() ? 0 : static_cast<int>(found - pairs.begin());
  out.byte(index | (step.node > step.other ? 0x40 : 0) | (step.first != 0 ? 0x80 : 0));
}

// A scene: the steps that reach one hard case, played in a row (`ms`
// counts the time they advance). False for the scene byte that stands for
// the one step LinkDownMidItem, which the caller reads.
bool decodeScene(ClipByteSource& in, ClipSchedule& s, int64_t& ms) {
  const uint8_t kind = in.byte();
  const uint8_t a = in.byte();
  const uint8_t b = in.byte();
  const int n = a % s.computers;
  // The pairs of the topology that n is in, and one of them.
  std::vector<std::pair<int, int>> ofN;
  for (const auto& pair : clipPairs(s.computers, s.topology)) {
    if (pair.first == n || pair.second == n) ofN.push_back(pair);
  }
  // Another computer: mostly one of those furthest from n (what reaches
  // them goes through the others), else any.
  std::vector<int> hops(static_cast<std::size_t>(s.computers), -1);
  hops[n] = 0;
  for (int round = 0; round < s.computers; ++round) {
    for (const auto& [x, y] : clipPairs(s.computers, s.topology)) {
      if (hops[x] >= 0 && hops[y] < 0) hops[y] = hops[x] + 1;
      if (hops[y] >= 0 && hops[x] < 0) hops[x] = hops[y] + 1;
    }
  }
  const int furthest = *std::max_element(hops.begin(), hops.end());
  std::vector<int> far;
  for (int x = 0; x < s.computers; ++x) {
    if (hops[x] == furthest && x != n) far.push_back(x);
  }
  const int m = !far.empty() && (a & 0x40) == 0 ? far[b % far.size()] : (n + 1 + b % (s.computers - 1)) % s.computers;
  const auto& [low, high] = ofN[b % ofN.size()];
  const int peer = low == n ? high : low;
  const auto add = [&](ClipStep step) {
    if (step.kind == ClipStep::Kind::Advance) ms += step.ms;
    s.steps.push_back(step);
  };
  const auto advance = [&](int64_t span) { add({.kind = ClipStep::Kind::Advance, .ms = span}); };
  const auto clock = [&](int node, int64_t offset) { add({.kind = ClipStep::Kind::ClockStep, .node = node, .ms = offset}); };
  const auto copy = [&](int node, uint32_t size) { add({.kind = ClipStep::Kind::Copy, .node = node, .size = size}); };
  const auto links = [&](ClipStep::Kind what) {
    for (const auto& [x, y] : ofN) add({.kind = what, .node = x, .other = y});
  };
  const int64_t ahead = (a & 0x80) != 0 ? kClipDayMs : 2 * kClipHourMs;
  // Every paired link up and every computer sharing by default: what the
  // scene reaches for is not cut off by what went before.
  const auto prepare = [&] {
    for (const auto& [x, y] : clipPairs(s.computers, s.topology)) {
      add({.kind = ClipStep::Kind::LinkUp, .node = x, .other = y});
    }
    for (int x = 0; x < s.computers; ++x) {
      add({.kind = ClipStep::Kind::SyncOn, .node = x});
      add({.kind = ClipStep::Kind::Limit, .node = x, .mode = 0});
    }
  };
  const int k = kind % 9;
  if (k != 0 && k != 6) prepare();
  switch (k) {
    case 0:
      return false;
    case 1:
      // A clock set ahead, the item held copied again there, and a copy
      // elsewhere seconds later: the later copy wins once the new place
      // has gone round (by the quiet moment, where one is asked for).
      copy(n, 0);
      advance(1500);
      clock(n, ahead);
      add({.kind = ClipStep::Kind::Recopy, .node = n});
      advance(1000 + b * 12);
      if ((b & 1) == 0) add({.kind = ClipStep::Kind::Settle});
      copy(m, 0);
      advance(1500);
      clock(n, 0);
      break;
    case 2:
      // A clock ahead for a moment, in which nothing is placed, and set
      // right; cut off, it copies, and another computer copies later.
      clock(n, ahead);
      advance(1000);
      clock(n, 0);
      links(ClipStep::Kind::LinkDown);
      advance(10 * kClipSecondMs);
      copy(n, 0);
      advance(10 * kClipSecondMs);
      copy(m, 0);
      advance(1000);
      if ((b & 0x80) != 0) add({.kind = ClipStep::Kind::Settle});
      links(ClipStep::Kind::LinkUp);
      break;
    case 3:
      // An item refused for its size, from a clock ahead: a copy made
      // where it was refused is still the later one.
      add({.kind = ClipStep::Kind::Limit, .node = m, .mode = 1});
      clock(n, ahead);
      copy(n, 2 * kClipSmallLimit + b);
      advance(1500);
      clock(n, 0);
      copy(m, 0);
      advance(1500);
      add({.kind = ClipStep::Kind::Limit, .node = m, .mode = 0});
      advance(1500);
      break;
    case 4:
      // A link drops while an item is on its way over it; once quiet, links
      // as they are, the computer it was going to has it from another.
      copy(n, 3 * static_cast<uint32_t>(core::kClipChunkBytes) + b);
      add({.kind = ClipStep::Kind::LinkDownMidItem, .node = n, .other = peer});
      advance(2000);
      add({.kind = ClipStep::Kind::Settle});
      add({.kind = ClipStep::Kind::LinkUp, .node = n, .other = peer});
      break;
    case 6:
      // Once quiet with a link down: the groups it leaves agree.
      add({.kind = ClipStep::Kind::LinkDown, .node = n, .other = peer});
      advance(1 + b % 40);
      copy((a & 0x40) != 0 ? n : peer, 0);
      advance(1500);
      add({.kind = ClipStep::Kind::Settle});
      add({.kind = ClipStep::Kind::LinkUp, .node = n, .other = peer});
      break;
    case 7:
      // Two programs start anew, without what they kept, their clocks
      // right, and each copies in the millisecond it starts, before it has
      // heard of any place: their places tie, and every computer settles
      // the tie alike.
      clock(n, 0);
      clock(m, 0);
      add({.kind = ClipStep::Kind::Restart, .node = n, .mode = static_cast<int>(ClipKept::Removed)});
      add({.kind = ClipStep::Kind::Restart, .node = m, .mode = static_cast<int>(ClipKept::Removed)});
      copy(n, 0);
      copy(m, 0);
      advance(1500);
      break;
    case 8: {
      // A program killed as a large item arrives, right after one to three
      // of its effects (the state kept, the clipboard written, the state
      // kept again), stays down a while; another computer may copy then.
      const uint32_t large = 3 * static_cast<uint32_t>(core::kClipChunkBytes) + b;
      copy(m, large);
      advance(2000);
      copy(m, large);
      add({.kind = ClipStep::Kind::Restart, .node = n, .ms = 1000 + (b % 8) * 500, .first = 1 + b % kClipKillEffects});
      advance(800);
      if ((a & 0x20) != 0) copy((a & 0x10) != 0 ? m : (n + 1 + (b / 3) % (s.computers - 1)) % s.computers, 0);
      advance(6000);
      break;
    }
    default:
      // Two computers whose clocks agree copy in one millisecond: where
      // their leads agree too, their places tie.
      clock(n, 0);
      clock(m, 0);
      copy(n, 0);
      copy(m, 0);
      advance(1500);
      break;
  }
  return true;
}

ClipSchedule decode(ClipByteSource& in, std::size_t maxSteps, int64_t maxMs) {
  ClipSchedule s;
  const uint8_t head = in.byte();
  s.computers = 2 + head % 3;
  const int topology = (head / 3) % 4;
  s.topology = s.computers == 2 || topology < 2 ? ClipTopology::Mesh
                                                : (topology == 2 ? ClipTopology::Star : ClipTopology::Chain);
  s.maxDelayMs = 2 + in.byte() % 40;
  const uint8_t flags = in.byte();
  s.seed = in.number(2);
  for (int n = 0; n < s.computers; ++n) {
    s.offsets.push_back(decodeOffset(in));
    s.tellsCopyTime.push_back((flags & (1 << n)) == 0);
  }
  if ((flags & 0x10) != 0) {
    for (int n = 0; n < s.computers; ++n) s.pollPhaseMs.push_back(1 + static_cast<int64_t>(in.number(2) % 300));
  }
  const auto node = [&] { return in.byte() % s.computers; };
  int64_t ms = 0;
  while (s.steps.size() < maxSteps && ms < maxMs) {
    const uint8_t op = in.byte();
    if (in.exhausted()) break;
    ClipStep step;
    switch (op % kOps) {
      case 8: case 9: case 10: case 11: case 12:
        step.kind = ClipStep::Kind::Copy;
        step.node = node();
        step.size = decodeSize(in);
        break;
      case 13:
        step.kind = ClipStep::Kind::CopyImage;
        step.node = node();
        step.size = in.byte() % 4 == 3 ? 1 : 0;
        break;
      case 14:
        step.kind = ClipStep::Kind::CopyPrivate;
        step.node = node();
        break;
      case 15:
        step.kind = ClipStep::Kind::Recopy;
        step.node = node();
        break;
      case 16: {
        // The mode byte: % 8 what it finds in its data folder (1-3: as
        // kept, killed after that many of its effects), / 8 how long it
        // stays stopped (mostly not at all; 31: exact, 3 bytes).
        step.kind = ClipStep::Kind::Restart;
        step.node = node();
        const uint8_t b = in.byte();
        const int m = b % 8;
        step.mode = static_cast<int>(m == 4 ? ClipKept::FarMoment
                                            : (m < 5 ? ClipKept::AsKept : static_cast<ClipKept>(m - 4)));
        if (m >= 1 && m <= kClipKillEffects) step.first = m;
        const int down = b / 8;
        if (down == 31) {
          step.ms = static_cast<int64_t>(in.number(3)) % kExactAdvanceMs;
        } else if (down >= 20) {
          step.ms = (down - 19) * kClipSecondMs;
        }
        break;
      }
      case 17: case 18:
        step.kind = ClipStep::Kind::LinkDown;
        decodePair(in, s, step);
        break;
      case 19: case 20:
        step.kind = ClipStep::Kind::LinkUp;
        decodePair(in, s, step);
        break;
      case 21:
        step.kind = ClipStep::Kind::LinkReplace;
        decodePair(in, s, step);
        break;
      case 22:
        step.kind = ClipStep::Kind::ClockStep;
        step.node = node();
        step.ms = decodeOffset(in);
        break;
      case 23:
        // Set right: the most common step of a clock.
        step.kind = ClipStep::Kind::ClockStep;
        step.node = node();
        step.ms = 0;
        break;
      case 24:
        step.kind = ClipStep::Kind::FaultyOffer;
        step.node = node();
        step.mode = in.byte() % kClipFarPlaces;
        if (step.mode == static_cast<int>(ClipFarPlace::LimitLessSome)) step.ms = static_cast<int64_t>(in.number(3));
        if (step.mode == static_cast<int>(ClipFarPlace::Any)) step.ms = static_cast<int64_t>(in.number(8));
        break;
      case 25: case 26:
        step.kind = op % kOps == 25 ? ClipStep::Kind::SyncOff : ClipStep::Kind::SyncOn;
        step.node = node();
        break;
      case 27: case 28: {
        step.kind = op % kOps == 27 ? ClipStep::Kind::Images : ClipStep::Kind::Limit;
        const uint8_t b = in.byte();
        step.node = (b & 0x7F) % s.computers;
        step.mode = b >> 7;
        break;
      }
      case 29:
        step.kind = ClipStep::Kind::Focus;
        decodePair(in, s, step);
        step.first = 0;
        break;
      case 30:
        step.kind = ClipStep::Kind::Settle;
        break;
      case 7:
      case 31:
        if (decodeScene(in, s, ms)) continue;
        step.kind = ClipStep::Kind::LinkDownMidItem;
        decodePair(in, s, step);
        step.first = 0;
        break;
      default:
        step.kind = ClipStep::Kind::Advance;
        step.ms = decodeAdvance(in);
        ms += step.ms;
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

std::vector<std::pair<int, int>> clipPairs(int computers, ClipTopology topology) {
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < computers; ++a) {
    for (int b = a + 1; b < computers; ++b) {
      const bool paired = topology == ClipTopology::Mesh || (topology == ClipTopology::Star && a == 0) ||
                          (topology == ClipTopology::Chain && b == a + 1);
      if (paired) pairs.emplace_back(a, b);
    }
  }
  return pairs;
}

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
    case ClipStep::Kind::CopyImage: return std::string("copy a ") + (step.size > 0 ? "large" : "small") + " image on " + n;
    case ClipStep::Kind::CopyPrivate: return "copy private content on " + n;
    case ClipStep::Kind::Recopy: return "re-copy on " + n + " (the same content again)";
    case ClipStep::Kind::LinkDown: return "link " + n + "-" + o + " down";
    case ClipStep::Kind::LinkUp: return "link " + n + "-" + o + " up (" + (step.first ? o : n) + " hears first)";
    case ClipStep::Kind::LinkReplace: return "link " + n + "-" + o + " replaced by a new connection";
    case ClipStep::Kind::ClockStep: return "clock of " + n + " set to real time " + clipOffsetText(step.ms);
    case ClipStep::Kind::FaultyOffer: {
      static const char* const places[] = {
          "2^63", "UINT64_MAX", "its clock + 10 d", "its clock + 1 d - 60 s", "its clock + 1 d + 60 s",
          "2^53 - 1", "2^53 - 2", "2^53 - 1000", "2^53 - 1 - ", "", "the lowest reach less 40 years",
          "the highest reach and 10 d", "2^52", "its clock + 365 d", "its clock - 365 d", "its clock"};
      const int mode = step.mode % kClipFarPlaces;
      std::string place = places[mode];
      if (mode == static_cast<int>(ClipFarPlace::LimitLessSome)) place += std::to_string(step.ms);
      if (mode == static_cast<int>(ClipFarPlace::Any)) place = std::to_string(static_cast<uint64_t>(step.ms));
      return "faulty peer offers an item at " + place + " (clock of " + n + ")";
    }
    case ClipStep::Kind::SyncOff: return "sharing off on " + n;
    case ClipStep::Kind::SyncOn: return "sharing on on " + n;
    case ClipStep::Kind::Images: return std::string("images ") + (step.mode != 0 ? "on" : "off") + " on " + n;
    case ClipStep::Kind::Limit:
      return "size limit on " + n + (step.mode != 0 ? " set to " + std::to_string(kClipSmallLimit) + " bytes" : " back to 1 MB");
    case ClipStep::Kind::Focus: return "keyboard from " + n + " to " + o + " (" + n + " pushes what it holds)";
    case ClipStep::Kind::Restart: {
      static const char* const kept[] = {"", ", its kept state damaged", ", its kept state removed",
                                         ", its kept state at 2^53 - 1", ", its kept state kept at 2^53 - 1"};
      const std::string down = step.ms > 0 ? " after " + std::to_string(step.ms) + " ms stopped" : "";
      if (step.first > 0 && step.mode % kClipKeptModes == 0) {
        static const char* const nth[] = {"", "first", "second", "third"};
        const char* const which = nth[std::clamp(step.first, 0, kClipKillEffects)];
        return "the program on " + n + " is killed right after the " + which +
               " of its effects in a poll (state kept, clipboard written, message sent) and restarts" + down;
      }
      return "the program on " + n + " restarts" + down + kept[step.mode % kClipKeptModes];
    }
    case ClipStep::Kind::Settle: return "until quiet, links as they are";
    case ClipStep::Kind::LinkDownMidItem:
      return "link " + n + "-" + o + " down as soon as part of an item " + n + " sends has reached " + o;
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
  static const char* const topologies[] = {"each paired with each", "A paired with each other, they not with each other",
                                           "paired in a row"};
  std::ostringstream out;
  out << "schedule \"" << schedule.name << "\": " << schedule.computers << " computers ("
      << topologies[static_cast<int>(schedule.topology)] << "), seed " << schedule.seed << ", messages take 1-"
      << schedule.maxDelayMs << " ms\n";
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
    const bool copy = step.kind == ClipStep::Kind::Copy || step.kind == ClipStep::Kind::CopyImage ||
                      step.kind == ClipStep::Kind::CopyPrivate;
    if (copy) out << "  [copy #" << ++copies << "]";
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

std::vector<uint8_t> clipScheduleToBytes(const ClipSchedule& s) {
  ClipByteSink out;
  const int computers = std::clamp(s.computers, 2, kClipMaxComputers);
  const int topology = s.topology == ClipTopology::Mesh ? 0 : (s.topology == ClipTopology::Star ? 2 : 3);
  out.byte(computers - 2 + 3 * topology);
  out.byte(static_cast<int>(std::clamp<int64_t>(s.maxDelayMs, 2, 41) - 2));
  int flags = s.pollPhaseMs.empty() ? 0 : 0x10;
  for (int n = 0; n < computers; ++n) {
    if (static_cast<std::size_t>(n) < s.tellsCopyTime.size() && !s.tellsCopyTime[n]) flags |= 1 << n;
  }
  out.byte(flags);
  out.number(s.seed & 0xFFFF, 2);
  for (int n = 0; n < computers; ++n) encodeOffset(out, static_cast<std::size_t>(n) < s.offsets.size() ? s.offsets[n] : 0);
  if (!s.pollPhaseMs.empty()) {
    for (int n = 0; n < computers; ++n) {
      const int64_t phase = static_cast<std::size_t>(n) < s.pollPhaseMs.size() ? s.pollPhaseMs[n] : 1;
      out.number(static_cast<uint64_t>(std::clamp<int64_t>(phase, 1, 300) - 1), 2);
    }
  }
  for (const ClipStep& step : s.steps) {
    switch (step.kind) {
      case ClipStep::Kind::Advance:
        out.byte(0);
        out.byte(kExact);
        out.number(static_cast<uint64_t>(std::clamp<int64_t>(step.ms, 1, kExactAdvanceMs) - 1), 3);
        break;
      case ClipStep::Kind::Copy:
        out.byte(8);
        out.byte(step.node);
        out.byte(kExact);
        out.number(std::min<uint32_t>(step.size, kExactSizeBytes - 1), 3);
        break;
      case ClipStep::Kind::CopyImage:
        out.byte(13);
        out.byte(step.node);
        out.byte(step.size > 0 ? 3 : 0);
        break;
      case ClipStep::Kind::CopyPrivate: out.byte(14); out.byte(step.node); break;
      case ClipStep::Kind::Recopy: out.byte(15); out.byte(step.node); break;
      case ClipStep::Kind::Restart: {
        out.byte(16);
        out.byte(step.node);
        const int mode = step.mode % kClipKeptModes;
        const int kill = mode == 0 ? std::clamp(step.first, 0, kClipKillEffects) : 0;
        const int code = mode == static_cast<int>(ClipKept::FarMoment) ? 4 : (mode == 0 ? kill : mode + 4);
        out.byte(code | (step.ms > 0 ? 31 * 8 : 0));
        if (step.ms > 0) out.number(static_cast<uint64_t>(std::min(step.ms, kExactAdvanceMs - 1)), 3);
        break;
      }
      case ClipStep::Kind::LinkDown: out.byte(17); encodePair(out, s, step); break;
      case ClipStep::Kind::LinkUp: out.byte(19); encodePair(out, s, step); break;
      case ClipStep::Kind::LinkReplace: out.byte(21); encodePair(out, s, step); break;
      case ClipStep::Kind::ClockStep:
        out.byte(22);
        out.byte(step.node);
        encodeOffset(out, step.ms);
        break;
      case ClipStep::Kind::FaultyOffer:
        out.byte(24);
        out.byte(step.node);
        out.byte(step.mode % kClipFarPlaces);
        if (step.mode == static_cast<int>(ClipFarPlace::LimitLessSome)) out.number(static_cast<uint64_t>(step.ms), 3);
        if (step.mode == static_cast<int>(ClipFarPlace::Any)) out.number(static_cast<uint64_t>(step.ms), 8);
        break;
      case ClipStep::Kind::SyncOff: out.byte(25); out.byte(step.node); break;
      case ClipStep::Kind::SyncOn: out.byte(26); out.byte(step.node); break;
      case ClipStep::Kind::Images: out.byte(27); out.byte(step.node | (step.mode != 0 ? 0x80 : 0)); break;
      case ClipStep::Kind::Limit: out.byte(28); out.byte(step.node | (step.mode != 0 ? 0x80 : 0)); break;
      case ClipStep::Kind::Focus: {
        ClipStep pair = step;
        pair.first = 0;
        out.byte(29);
        encodePair(out, s, pair);
        break;
      }
      case ClipStep::Kind::Settle:
      case ClipStep::Kind::Expect: out.byte(30); break;
      case ClipStep::Kind::LinkDownMidItem: {
        ClipStep pair = step;
        pair.first = 0;
        out.byte(31);
        out.byte(0);
        out.byte(0);
        out.byte(0);
        encodePair(out, s, pair);
        break;
      }
    }
  }
  return out.take();
}

}  // namespace zorvane::testing
