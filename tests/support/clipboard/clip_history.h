#pragma once
// The ground truth of a simulated run (clip_world.h) and the invariants any
// clipboard sync must keep, judged against it. The world records what the
// user did and what each clipboard held, never what a sync says of itself.
//
// Terms. Every record gets the next number of one count (its order), so
// events of the same millisecond are still ordered. A copy event is the user
// copying content on computer n at real time t (order o); copying the same
// content again is a copy event too. A faulty peer's offer is a copy event
// of no computer. Content alone cannot tell two copy events of the same
// content apart, so a computer is taken to know of another computer's copy
// event only when it is the first copy of that content and the sync wrote
// that content there after it was made (its own copy events it knows from
// when it made them). A copy made again elsewhere is never taken as known:
// the rules are lenient there rather than report what did not happen.
//
// (a) No item replaces a copy made after its computer held it. When a sync
//     writes X over Y on any computer m (order w): a violation if there is a
//     copy event of Y (n, o < w), known to m, such that n held X before o
//     and knew of every copy event of X made before w. Checked at every write, as it
//     happens.
// (b) Once all links are up and the world is quiet (no message in flight,
//     every computer polled at least twice since anything happened), every
//     computer holds the same item, and that item is the content of a copy
//     event (never an unknown or corrupt item), or nothing when nobody copied.
// (c) Causal and real-time order of the final item F, once quiet. Copy event
//     e2 (n, o2) is after e1 (o1 < o2) when n knew of e1 before o2, or
//     knew of an event that is after e1
//     (transitively). For some copy event eF of F (content cannot tell which
//     one the computers ended on), no honest copy event of other content may
//     be after eF, nor may its real time
//     exceed eF's by more than the tolerance: the largest wall-clock offset
//     any computer had at any time in the run minus the smallest, plus 300 ms
//     (a poll) when any clipboard does not tell copy time, plus the longest
//     message delay; a faulty offer at a place a clock could read counts as
//     a clock that far ahead (the computers that hear of it take its lead).
//     A faulty offer itself is ordered by the causal rule alone: it must
//     lose to a copy made after holding it, and never obliges a copy to lose
//     to it.
//     A copy found by a program that starts with nothing kept, over a
//     clipboard that cannot tell when it was made, is of unknown age (older
//     than any copy, as a first start on Windows takes it): real time does
//     not order it. Nor does it order a copy of content its computer held
//     already, made after the program's last look and before it stopped:
//     the next program finds what it kept, with nothing to tell it apart.
// (d) Clocks more than a day apart get no exception: the tolerance in (c)
//     just grows with them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::testing {

class ClipHistory {
 public:
  // Content 0 is "nothing" (an empty clipboard), held by every computer at
  // the start. Real times in reports count from startMs.
  ClipHistory(int computers, int64_t startMs);

  // The content's number, the same for the same text; label is how reports
  // name it ("copy #3 on B"), given by whoever records it first.
  int content(const std::string& text, const std::string& label);
  const std::string& text(int content) const { return contents_.at(content).text; }
  const std::string& label(int content) const { return contents_.at(content).label; }
  // By the text's content, when it is one recorded; the label of an unknown
  // content otherwise.
  std::optional<int> find(const std::string& text) const;

  // The user copied `content` on `node` (-1: a faulty peer offered it).
  void copied(int node, int64_t realMs, int content);
  // The computer's program starts anew with nothing kept, over a clipboard
  // that cannot tell when its content was copied: its copies so far are of
  // unknown age, and real time orders none of them.
  void ofUnknownAge(int node);
  // The program on `node` stops: its copies of content it already held,
  // made after its last look (from its millisecond on), were never seen as
  // copies.
  void unseenCopiesAgain(int node, int64_t sinceMs);
  // A sync wrote `content` on `node`: the violations of (a) it makes.
  std::vector<std::string> written(int node, int64_t realMs, int content);
  int held(int node) const { return held_.at(node); }
  bool anyCopy() const;

  // Once quiet: the violations of (b) and (c), against the tolerance.
  std::vector<std::string> judgeQuiet(int64_t toleranceMs) const;

 private:
  struct Content {
    std::string text;
    std::string label;
  };
  struct Copy {
    int node = 0;  // -1: a faulty peer
    int64_t realMs = 0;
    uint64_t order = 0;
    int content = 0;
    bool unknownAge = false;  // found by a program that cannot tell when it was made
  };
  struct Holding {
    uint64_t order = 0;
    int content = 0;
    bool byWrite = false;  // the sync wrote it (else the user copied it)
  };

  // n knew of copy event e before `before`: its own, or the first copy of
  // its content, written there by the sync after e was made.
  bool knew(int node, const Copy& e, uint64_t before) const;
  // n held content at some moment before `before`.
  bool heldBefore(int node, int content, uint64_t before) const;
  // What breaks (c) if the computers ended on copy event `last`.
  std::optional<std::string> judgeFinal(std::size_t last, const std::string& holders,
                                        const std::vector<std::vector<bool>>& after, int64_t toleranceMs) const;
  // Whether copy i is after copy j, for every pair (i > j).
  std::vector<std::vector<bool>> afterRelation() const;
  std::string when(int64_t realMs) const;

  std::vector<Content> contents_;
  std::map<std::string, int> byText_;
  std::vector<Copy> copies_;
  std::vector<std::vector<Holding>> holdings_;  // by computer, in order
  std::vector<int> held_;
  uint64_t order_ = 0;
  int64_t startMs_ = 0;
};

}  // namespace zorvane::testing
