#pragma once
// The ground truth of a simulated run (clip_world.h) and the invariants any
// clipboard sync must keep, judged against it. The world records what the
// user did, what each clipboard held and what crossed the network, never
// what a sync says of itself.
//
// Terms. Every record gets the next number of one count (its order), so
// events of the same millisecond are still ordered. A copy event is the user
// copying content on computer n at real time t; copying the same content
// again is a copy event too. A faulty peer's offer is a copy event of no
// computer. A computer knows a copy event once it made it, or once an offer
// of that event's content reached its sync from a computer that knew it
// when it sent the offer (the world tags each offer with what its sender
// knew of its content): content alone cannot tell two copies of one text
// apart, the network can. A program that starts again knows what the item it
// kept covers: that item's copy events and whatever they came after; one
// that starts without its kept state knows nothing. Copy event e2 is after
// e1 when e2's computer knew e1 when it made e2, or knew an event that is
// after e1.
//
// (a) No item replaces a copy made after it. When a sync writes X over Y on
//     computer m: a violation if m knows a copy event of Y that is after
//     every copy event of X made so far.
// (b) Once quiet, every group of computers linked through each other (at
//     the end: every computer, every paired link up) holds one item, the
//     content of a copy event, or nothing when nobody copied. A computer
//     holding content that is not shared (marked private) is left out and
//     links nobody, as it passes on no older item; so is one whose sharing
//     is off or whose settings refuse what others may hold. Quiet so, they
//     hold it at one place (each keeps it there in its clipboard-state.json):
//     from then on each knows every copy event of it that one of them knows,
//     and a copy any of them makes is after those.
//     Two computers have parted (the README says they may) when one took a
//     faulty peer's place, and the other refused it or a place of one that
//     held it; they are not linked through each other while the first holds
//     it (a place at or above it, taken in this run or kept from the last)
//     and the second has not taken it since.
// (c) Once quiet at the end, in each group, for some copy event eF of the
//     group's item F
//     (content cannot tell which one the computers ended on): no copy event
//     of other content is after eF, nor was it made later than eF by more
//     than the two copies' tolerance: how far eF's place may lie ahead of
//     its real time (the highest lead its program's order clock held then,
//     a millisecond over: each place it had made since it started, with the
//     clock it was made by, and each place it had seen, as far ahead as it
//     lay when it arrived; or its clock around the copy; and the poll that
//     timed it where the clipboard does not tell) less how far e2's place
//     lies ahead at least (its clock then, and the leads of every offer its
//     sync had seen by then; a clock step within a poll of the copy costs a
//     poll). A clock reading under which nothing was placed or seen widens
//     no tolerance, nor does a lead lost with the kept state. A computer
//     that holds content not shared keeps it only while no copy event of F
//     is after it or later by more than that tolerance, F being what a
//     group it is paired with ends on, unless it has parted (as in (b)) from
//     every computer of that group it is paired with.
//     A faulty offer is ordered by the causal rule alone: it loses to a copy
//     made after it was known, and never obliges a copy to lose to it; a
//     copy it replaced where it was made (made before it was known) binds
//     nobody.
//     A copy every holder of which copied something else since (which then
//     carries the order on, or is content not shared), or started again
//     without its kept state (placing what it held anew), binds nobody: no
//     clipboard passes it on at its place; nor
//     does one of a computer outside the group that no computer in it held
//     (content not shared on the way held it back).
//     Not ordered by real time: a copy found by a program that starts with
//     nothing kept, over a clipboard that cannot tell when it was made, or
//     found at a start as no item (private content, an image not shared):
//     of unknown age; the same content copied again after a program's last
//     look and before it stopped (the next start finds what it kept).
// (d) Clocks more than a day apart get no exception: the tolerance in (c)
//     is that of the two copies, whatever the other clocks did.
// (e) A sync refuses a place from outside exactly when it is at or beyond
//     2^53 or more than 2^52 ms ahead of its clock as it read at its highest
//     in this run (the kept "at" counting as a reading), moved on since. The
//     world knows the clocks and judges this as each offer arrives
//     (clip_world.cpp): a sync may have read its clock at any moment, but
//     surely read it as it started, at each look with sharing on and at
//     each offer it read.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvane::testing {

class ClipHistory {
 public:
  // Content 0 is "nothing" (an empty clipboard), held by every computer at
  // the start. Real times in reports count from startMs.
  ClipHistory(int computers, int64_t startMs);

  // The content's number, the same for the same key (an item's id, say);
  // label is how reports name it ("copy #3 on B"), given by whoever records
  // it first.
  int content(const std::string& key, const std::string& label);
  const std::string& label(int content) const { return contents_.at(content).label; }
  std::optional<int> find(const std::string& key) const;

  // The user copied `content` on `node` (-1: a faulty peer offered it);
  // `shared` false: content its program marks private. Returns the copy
  // event's number.
  int copied(int node, int64_t realMs, int content, bool shared = true);
  // How far that copy event's place lies ahead of its real time, at least
  // and at most, once a look placed it. Placed again (read anew once the
  // settings took it), it may lie further ahead.
  void placed(int event, int64_t lowerLead, int64_t upperLead);
  // The copy events of `node`, of `content` or of any.
  std::vector<int> eventsOf(int node, std::optional<int> content = std::nullopt) const;
  // The copy events of `content` that `node` knows now (to tag an offer).
  std::vector<int> known(int node, int content) const;
  // An offer tagged with these events reached `node`'s sync.
  void heard(int node, const std::vector<int>& events);
  // What the item `node` keeps now covers: the copy events of `content` it
  // knows and what they came after.
  std::vector<int> covered(int node, int content) const;
  // `node`'s program starts anew: it knows what its kept item covered when
  // it was kept (nothing when it starts without its kept state: then what
  // it held is placed anew, and no longer carries the places it had).
  void restarted(int node, const std::vector<int>& covered, bool stateLost);
  // That program, started without its kept state, read it after all (its
  // first look with sharing on, which reads the state, came once its clock
  // read further), or stopped before reading it: that start lost nothing.
  // It knows `covered`, as do the copies it made since it started.
  void keptAfterAll(int node, const std::vector<int>& covered);
  // A copy made before a restart and placed by the program that came after:
  // it comes after no more than that program knows.
  void placedWith(int event, const std::vector<int>& known);
  // `node`'s program, started again, found `content` as no item (private,
  // an image it does not take): there it is of unknown age, whoever copied it.
  void foundUnreadable(int node, int content);
  // These copy events are of unknown age: real time orders none of them.
  void ofUnknownAge(const std::vector<int>& events);
  // The program on `node` stops, or starts again: its copies of content it
  // already held, made after its last look (from its millisecond on), were
  // never seen as copies.
  void unseenCopiesAgain(int node, int64_t sinceMs);
  // Once quiet, the computers of `group` hold one item at one place: each
  // knows the copy events that place covers, `covers` (what each of them
  // knew of the item as it took the place: an offer of the same item at a
  // higher place heard and not taken, its link gone first, is not covered).
  void agreed(const std::vector<int>& group, const std::vector<int>& covers);
  // A sync wrote `content` on `node`: the violations of (a) it makes.
  std::vector<std::string> written(int node, int64_t realMs, int content);
  int held(int node) const { return held_.at(node); }
  int64_t realMs(int event) const { return copies_.at(static_cast<std::size_t>(event)).realMs; }
  // Whether what `node` holds is content that is not shared.
  bool holdsUnshared(int node) const;
  // Whether a computer other than its own came to hold the copy event's
  // content after it was made.
  bool heldElsewhere(int event) const;
  // Whether one of `nodes` came to hold its content after it was made.
  bool heldBy(const std::vector<int>& nodes, int event) const;
  // Whether one of `nodes` came to hold that copy event after it was made,
  // not through another copy event of its content, and still held it, or
  // passed it on, with the place it came with: a start without the kept
  // state ends what the place carried.
  bool carriedTo(const std::vector<int>& nodes, int event) const;
  // Whether `node` started without its kept state after history order `order`.
  bool lostStateAfter(int node, uint64_t order) const;
  std::size_t copies() const { return copies_.size(); }

  // Once quiet: (b) over a group linked through each other; (c) too when
  // `final` (the end of the run).
  std::vector<std::string> judgeGroup(const std::vector<int>& group, bool final) const;
  // At the end: whether `node`, holding content that is not shared, may keep
  // it while a group linked to it ends on `fin`.
  std::optional<std::string> judgeUnsharedHolder(int node, int fin) const;

 private:
  struct Content {
    std::string label;
  };
  struct Copy {
    int node = 0;  // -1: a faulty peer
    int64_t realMs = 0;
    uint64_t order = 0;
    int content = 0;
    bool shared = true;
    bool unknownAge = false;
    bool lostToFaulty = false;  // a faulty peer's item replaced it where it was made
    bool isPlaced = false;
    int64_t lowerLead = 0;
    int64_t upperLead = 0;
    std::vector<bool> after;  // by copy event: this one is after it
  };
  struct Holding {
    uint64_t order = 0;
    int content = 0;
    int event = -1;  // the copy event that put it there; -1: a write of the sync
  };

  bool isAfter(int later, int earlier) const;
  bool knows(int node, int event) const;
  // What breaks (c) if the group ended on copy event `last`.
  std::optional<std::string> judgeFinal(int last, const std::vector<int>& group) const;
  // What breaks the rule for the unshared copy `kept` held while the others end on F.
  std::optional<std::string> judgeUnshared(int kept, int fin) const;
  int64_t tolerance(int earlier, int later) const;
  // Every computer that came to hold it copied something else since, or
  // started without its kept state: no clipboard holds it at its place.
  bool supersededUnshared(int event) const;
  std::string when(int64_t realMs) const;
  std::string groupText(const std::vector<int>& group) const;

  std::vector<Content> contents_;
  std::map<std::string, int> byKey_;
  std::vector<Copy> copies_;
  std::vector<std::vector<bool>> knows_;  // by computer, by copy event
  std::vector<std::vector<uint64_t>> lostState_;  // by computer: the orders of its starts without kept state
  std::vector<std::vector<Holding>> holdings_;  // by computer, in order
  std::vector<int> held_;
  std::set<std::pair<int, int>> foundUnreadable_;  // (computer, content)
  uint64_t order_ = 0;
  int64_t startMs_ = 0;
};

}  // namespace zorvane::testing
