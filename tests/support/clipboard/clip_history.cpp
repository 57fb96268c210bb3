/*
 * Models a clipboard-sync run so that what the computers write and end on can be judged. Contents
 * are interned as ids, with id 0 the empty item that every computer holds at the start. Each copy
 * event records its computer, its real time, a stamp from the shared order_ counter, and the set
 * of earlier events it causally follows, built from what that computer knew. heard, agreed,
 * restarted and keptAfterAll move knowledge between computers, while placed and placedWith set a
 * copy's lead bounds and trim what it follows. written reports rule (a) as writes happen, and
 * judgeGroup and judgeUnsharedHolder judge (b) and (c) once a group is quiet.
 */
#include "tests/support/clipboard/clip_history.h"

#include <algorithm>
#include <sstream>

#include "tests/support/clipboard/clip_schedule.h"

namespace zorvane::testing {
namespace {

// Places may step past a lead by a millisecond per copy made at once.
constexpr int64_t kPlaceSlackMs = 5;
// The sentinel for an unset lead. Millisecond differences in a run are far below 2^60, so a
// tolerance of this size never lets the real-time test fire.
constexpr int64_t kUnknownLead = int64_t{1} << 60;

}  // namespace

// Content 0 is interned first, and every computer starts holding it at the same order stamp.
ClipHistory::ClipHistory(int computers, int64_t startMs) : startMs_(startMs) {
  content("", "nothing");
  holdings_.resize(static_cast<std::size_t>(computers));
  knows_.resize(static_cast<std::size_t>(computers));
  lostState_.resize(static_cast<std::size_t>(computers));
  held_.assign(static_cast<std::size_t>(computers), 0);
  for (auto& h : holdings_) h.push_back(Holding{order_, 0});
  ++order_;
}

// A key already seen returns its id and keeps the first label given for it.
int ClipHistory::content(const std::string& key, const std::string& label) {
  const auto found = byKey_.find(key);
  if (found != byKey_.end()) return found->second;
  const int id = static_cast<int>(contents_.size());
  contents_.push_back(Content{label});
  byKey_.emplace(key, id);
  return id;
}

std::optional<int> ClipHistory::find(const std::string& key) const {
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return std::nullopt;
  return found->second;
}

// Times are printed relative to the start with three millisecond digits: 1234 ms after the start
// prints "t=1.234 s", and 5 ms prints "t=0.005 s".
std::string ClipHistory::when(int64_t realMs) const {
  const int64_t ms = realMs - startMs_;
  std::ostringstream out;
  out << "t=" << ms / 1000 << '.' << (ms % 1000 < 100 ? "0" : "") << (ms % 1000 < 10 ? "0" : "") << ms % 1000
      << " s";
  return out.str();
}

// Knowledge vectors grow only when a computer learns something, so an event past the end is
// unknown to it.
bool ClipHistory::knows(int node, int event) const {
  const std::vector<bool>& k = knows_.at(static_cast<std::size_t>(node));
  return static_cast<std::size_t>(event) < k.size() && k[static_cast<std::size_t>(event)];
}

bool ClipHistory::isAfter(int later, int earlier) const {
  const std::vector<bool>& after = copies_.at(static_cast<std::size_t>(later)).after;
  return static_cast<std::size_t>(earlier) < after.size() && after[static_cast<std::size_t>(earlier)];
}

// The new event follows every event its computer knows and, transitively, everything those follow.
// For example, if the computer knows e2, and e2 follows e0, the new copy follows both e0 and e2.
int ClipHistory::copied(int node, int64_t realMs, int content, bool shared) {
  const int event = static_cast<int>(copies_.size());
  Copy copy;
  copy.node = node;
  copy.realMs = realMs;
  copy.order = order_;
  copy.content = content;
  copy.shared = shared;
  copy.lowerLead = -kUnknownLead;
  copy.upperLead = kUnknownLead;
  copy.after.assign(copies_.size(), false);
  // A negative node is a copy from outside the computers. It follows nothing and changes no
  // computer's knowledge or holdings.
  if (node >= 0) {
    for (std::size_t e = 0; e < copies_.size(); ++e) {
      if (!knows(node, static_cast<int>(e))) continue;
      copy.after[e] = true;
      const std::vector<bool>& before = copies_[e].after;
      for (std::size_t k = 0; k < before.size(); ++k) {
        if (before[k]) copy.after[k] = true;
      }
    }
  }
  copies_.push_back(std::move(copy));
  if (node >= 0) {
    std::vector<bool>& k = knows_.at(static_cast<std::size_t>(node));
    k.resize(copies_.size(), false);
    k[static_cast<std::size_t>(event)] = true;
    holdings_.at(static_cast<std::size_t>(node)).push_back(Holding{order_, content, event});
    held_.at(static_cast<std::size_t>(node)) = content;
  }
  ++order_;
  return event;
}

// The first placement sets both lead bounds. Later ones can only raise the upper bound, widening
// the tolerance that uses it.
void ClipHistory::placed(int event, int64_t lowerLead, int64_t upperLead) {
  Copy& copy = copies_.at(static_cast<std::size_t>(event));
  if (!copy.isPlaced) {
    copy.isPlaced = true;
    copy.lowerLead = lowerLead;
    copy.upperLead = upperLead;
    return;
  }
  copy.upperLead = std::max(copy.upperLead, upperLead);
}

std::vector<int> ClipHistory::eventsOf(int node, std::optional<int> content) const {
  std::vector<int> events;
  for (std::size_t e = 0; e < copies_.size(); ++e) {
    if (copies_[e].node == node && (!content || copies_[e].content == *content)) events.push_back(static_cast<int>(e));
  }
  return events;
}

std::vector<int> ClipHistory::known(int node, int content) const {
  std::vector<int> events;
  for (std::size_t e = 0; e < copies_.size(); ++e) {
    if (copies_[e].content == content && knows(node, static_cast<int>(e))) events.push_back(static_cast<int>(e));
  }
  return events;
}

// The vector is resized first so that every event index up to the current count is valid.
void ClipHistory::heard(int node, const std::vector<int>& events) {
  std::vector<bool>& k = knows_.at(static_cast<std::size_t>(node));
  k.resize(copies_.size(), false);
  for (int e : events) k[static_cast<std::size_t>(e)] = true;
}

void ClipHistory::agreed(const std::vector<int>& group, const std::vector<int>& covers) {
  // When the group holds nothing (content 0), agreeing passes no knowledge on.
  if (group.empty() || held_.at(static_cast<std::size_t>(group.front())) == 0) return;
  for (int n : group) heard(n, covers);
}

// Returns the node's known events of this content plus every event they follow, in index order.
std::vector<int> ClipHistory::covered(int node, int content) const {
  std::vector<bool> now(copies_.size(), false);
  for (std::size_t e = 0; e < copies_.size(); ++e) {
    if (copies_[e].content != content || !knows(node, static_cast<int>(e))) continue;
    now[e] = true;
    for (std::size_t k = 0; k < copies_[e].after.size(); ++k) {
      if (copies_[e].after[k]) now[k] = true;
    }
  }
  std::vector<int> events;
  for (std::size_t e = 0; e < now.size(); ++e) {
    if (now[e]) events.push_back(static_cast<int>(e));
  }
  return events;
}

// A restart replaces all knowledge with exactly the covered events. A state loss also takes an
// order stamp, which lostStateAfter later compares against.
void ClipHistory::restarted(int node, const std::vector<int>& covered, bool stateLost) {
  if (stateLost) lostState_.at(static_cast<std::size_t>(node)).push_back(order_++);
  std::vector<bool> now(copies_.size(), false);
  for (int e : covered) now[static_cast<std::size_t>(e)] = true;
  knows_.at(static_cast<std::size_t>(node)) = std::move(now);
}

// Withdraws the latest state-loss mark, if there is one. The node hears the covered events, and
// every copy it made since that restart is marked as following them.
void ClipHistory::keptAfterAll(int node, const std::vector<int>& covered) {
  std::vector<uint64_t>& lost = lostState_.at(static_cast<std::size_t>(node));
  if (lost.empty()) return;
  const uint64_t started = lost.back();
  lost.pop_back();
  heard(node, covered);
  for (Copy& copy : copies_) {
    if (copy.node != node || copy.order < started) continue;
    for (int e : covered) {
      if (static_cast<std::size_t>(e) < copy.after.size()) copy.after[static_cast<std::size_t>(e)] = true;
    }
  }
}

// Narrows the copy's follows-set to the given events. It never adds an event the copy did not
// already follow.
void ClipHistory::placedWith(int event, const std::vector<int>& known) {
  Copy& copy = copies_.at(static_cast<std::size_t>(event));
  std::vector<bool> keep(copy.after.size(), false);
  for (int k : known) {
    if (static_cast<std::size_t>(k) < keep.size()) keep[static_cast<std::size_t>(k)] = true;
  }
  for (std::size_t k = 0; k < copy.after.size(); ++k) copy.after[k] = copy.after[k] && keep[k];
}

void ClipHistory::foundUnreadable(int node, int content) { foundUnreadable_.insert({node, content}); }

void ClipHistory::ofUnknownAge(const std::vector<int>& events) {
  for (int e : events) copies_.at(static_cast<std::size_t>(e)).unknownAge = true;
}

// Marks this node's copies at or after sinceMs as of unknown age whenever the same content was
// copied earlier by anyone.
void ClipHistory::unseenCopiesAgain(int node, int64_t sinceMs) {
  for (Copy& c : copies_) {
    // A copy in the same millisecond as the look may have come after it.
    if (c.node != node || c.realMs < sinceMs) continue;
    const bool again = std::any_of(copies_.begin(), copies_.end(), [&](const Copy& x) {
      return x.content == c.content && x.order < c.order;
    });
    if (again) c.unknownAge = true;
  }
}

// True if any copy of the node's current content was unshared. Content nobody copied gives false.
bool ClipHistory::holdsUnshared(int node) const {
  const int c = held_.at(static_cast<std::size_t>(node));
  return std::any_of(copies_.begin(), copies_.end(), [&](const Copy& x) { return x.content == c && !x.shared; });
}

// Records the write as a holding with no event, then returns at most one rule (a) violation: the
// write replaced a copy the node knew that came after every copy of the written content.
std::vector<std::string> ClipHistory::written(int node, int64_t realMs, int content) {
  std::vector<std::string> violations;
  const int over = held_.at(static_cast<std::size_t>(node));
  holdings_.at(static_cast<std::size_t>(node)).push_back(Holding{order_, content});
  held_.at(static_cast<std::size_t>(node)) = content;
  ++order_;
  if (over == content) return violations;
  // Found at a start as no item, it is of unknown age there.
  if (foundUnreadable_.count({node, over}) > 0) return violations;
  std::vector<int> ofWritten;
  for (std::size_t e = 0; e < copies_.size(); ++e) {
    if (copies_[e].content == content) ofWritten.push_back(static_cast<int>(e));
  }
  if (ofWritten.empty()) return violations;  // an item nobody copied: (b) says so
  // A faulty peer's place is no clock's: its item may win over a copy
  // made before it was known, which then binds nobody.
  const bool faulty = std::all_of(ofWritten.begin(), ofWritten.end(), [&](int x) { return copies_[x].node < 0; });
  // When every copy of the written content came from outside the computers, this node's copies of
  // the content it lost are marked lostToFaulty, and judgeFinal then skips them.
  if (faulty) {
    for (Copy& c : copies_) {
      if (c.content == over && c.node == node) c.lostToFaulty = true;
    }
  }
  for (std::size_t e = 0; e < copies_.size(); ++e) {
    const Copy& c = copies_[e];
    // Only copies on real computers, of known age, that the writing node knew can make a write
    // wrong.
    if (c.content != over || c.node < 0 || c.unknownAge || !knows(node, static_cast<int>(e))) continue;
    const bool afterAll = std::all_of(ofWritten.begin(), ofWritten.end(),
                                      [&](int x) { return isAfter(static_cast<int>(e), x); });
    if (!afterAll) continue;
    violations.push_back("(a) at " + when(realMs) + " the sync on " + clipComputerName(node) + " wrote \"" +
                         label(content) + "\" over \"" + label(over) + "\", which " + clipComputerName(c.node) +
                         " copied at " + when(c.realMs) + " after every copy of \"" + label(content) +
                         "\" made so far");
    break;
  }
  return violations;
}

// True if any of the nodes came to hold the event's content after the copy, whichever event that
// holding came from.
bool ClipHistory::heldBy(const std::vector<int>& nodes, int event) const {
  const Copy& e = copies_.at(static_cast<std::size_t>(event));
  return std::any_of(nodes.begin(), nodes.end(), [&](int n) {
    const std::vector<Holding>& h = holdings_.at(static_cast<std::size_t>(n));
    return std::any_of(h.begin(), h.end(), [&](const Holding& x) { return x.content == e.content && x.order > e.order; });
  });
}

bool ClipHistory::lostStateAfter(int node, uint64_t order) const {
  const std::vector<uint64_t>& lost = lostState_.at(static_cast<std::size_t>(node));
  return std::any_of(lost.begin(), lost.end(), [&](uint64_t at) { return at > order; });
}

// Stricter than heldBy: the holding must not belong to a different copy event, and the node must
// not have lost state since then.
bool ClipHistory::carriedTo(const std::vector<int>& nodes, int event) const {
  const Copy& e = copies_.at(static_cast<std::size_t>(event));
  return std::any_of(nodes.begin(), nodes.end(), [&](int n) {
    const std::vector<Holding>& h = holdings_.at(static_cast<std::size_t>(n));
    return std::any_of(h.begin(), h.end(), [&](const Holding& x) {
      if (x.content != e.content || x.order <= e.order || (x.event >= 0 && x.event != event)) return false;
      return !lostStateAfter(n, x.order);
    });
  });
}

// For a copy from outside the computers, whose node is negative, every computer counts as
// elsewhere.
bool ClipHistory::heldElsewhere(int event) const {
  const int own = copies_.at(static_cast<std::size_t>(event)).node;
  std::vector<int> others;
  for (int n = 0; n < static_cast<int>(holdings_.size()); ++n) {
    if (n != own) others.push_back(n);
  }
  return heldBy(others, event);
}

// True when each computer that held this copy's content since the copy has later copied something
// else itself, or lost its kept state. A copy nobody held also gives true.
bool ClipHistory::supersededUnshared(int event) const {
  const Copy& e = copies_.at(static_cast<std::size_t>(event));
  for (std::size_t n = 0; n < holdings_.size(); ++n) {
    // The last time this computer came to hold the content, from the copy on.
    uint64_t last = 0;
    bool held = false;
    for (const Holding& h : holdings_[n]) {
      // Another copy event of the content (made again, or placed anew at a
      // start) is its own: it does not carry this one.
      if (h.content == e.content && h.order >= e.order && (h.event < 0 || h.event == event)) {
        last = h.order;
        held = true;
      }
    }
    if (!held) continue;
    // A copy of its own since replaced it there (and carries the order on
    // from it, or is content not shared), or it lost its kept state.
    const bool copiedSince = std::any_of(copies_.begin(), copies_.end(), [&](const Copy& x) {
      return x.node == static_cast<int>(n) && x.order > last && x.content != e.content;
    });
    // One holder that still carries the copy is enough to say it was not superseded.
    if (!copiedSince && !lostStateAfter(static_cast<int>(n), last)) return false;
  }
  return true;
}

int64_t ClipHistory::tolerance(int earlier, int later) const {
  const Copy& e1 = copies_.at(static_cast<std::size_t>(earlier));
  const Copy& e2 = copies_.at(static_cast<std::size_t>(later));
  // For example, an upper lead of 30 on the earlier copy and a lower lead of 10 on the later one
  // give 25 ms. If the lower lead exceeds the upper, only the 5 ms slack remains.
  if (e1.upperLead >= kUnknownLead || e2.lowerLead <= -kUnknownLead) return kUnknownLead;
  // Real time orders the copy made later: one made earlier may lose,
  // however far ahead its computer's places lay.
  return std::max<int64_t>(0, e1.upperLead - e2.lowerLead) + kPlaceSlackMs;
}

// Returns the first (c) violation that shows `last` is not a valid end for the group: some binding
// shared copy of other content either follows it causally or was made later than tolerance allows.
std::optional<std::string> ClipHistory::judgeFinal(int last, const std::vector<int>& group) const {
  const Copy& ef = copies_.at(static_cast<std::size_t>(last));
  const std::string holders = groupText(group);
  const auto inGroup = [&](int node) { return std::find(group.begin(), group.end(), node) != group.end(); };
  for (std::size_t i = 0; i < copies_.size(); ++i) {
    const Copy& e2 = copies_[i];
    if (e2.node < 0 || !e2.shared || e2.content == ef.content || e2.lostToFaulty ||
        supersededUnshared(static_cast<int>(i))) {
      continue;
    }
    // Made in the group, it binds it until its computer starts without the
    // kept state: the place went with the state, and what the item found
    // then is a copy of its own; from then on only a computer of the group
    // that took it with its place carries it.
    const bool keptByItsOwn = inGroup(e2.node) && !lostStateAfter(e2.node, e2.order);
    if (!keptByItsOwn && !carriedTo(group, static_cast<int>(i))) continue;
    // A copy of unknown age counts as older than any: it binds nobody.
    if (e2.unknownAge) continue;
    // Causal order is checked for any binding copy, including when `last` came from outside the
    // computers.
    if (isAfter(static_cast<int>(i), last)) {
      return "(c) " + holders + " end on \"" + label(ef.content) + "\" (copied " + when(ef.realMs) + "), but \"" +
             label(e2.content) + "\" was copied on " + clipComputerName(e2.node) + " at " + when(e2.realMs) +
             " after " + clipComputerName(e2.node) + " knew of it (or of what followed it)";
    }
    // A faulty offer's place says nothing of a clock, so real time orders
    // only copies made on the computers, and only those whose time the
    // program could know.
    if (ef.node < 0 || e2.unknownAge) continue;
    const int64_t tolerance = this->tolerance(last, static_cast<int>(i));
    if (e2.realMs - ef.realMs > tolerance) {
      return "(c) " + holders + " end on \"" + label(ef.content) + "\" (copied " + when(ef.realMs) + "), but \"" +
             label(e2.content) + "\" was copied on " + clipComputerName(e2.node) + " at " + when(e2.realMs) +
             ", later by more than the two copies' clocks and leads allow (" + std::to_string(tolerance) + " ms)";
    }
  }
  return std::nullopt;
}

// Reports when every copy of the content the others end on is newer than the unshared copy `kept`,
// by causal order or by real time beyond tolerance. One copy that is not newer clears it, and so
// do an unknown age or fin of nothing.
std::optional<std::string> ClipHistory::judgeUnshared(int kept, int fin) const {
  const Copy& ep = copies_.at(static_cast<std::size_t>(kept));
  if (ep.unknownAge || fin == 0) return std::nullopt;
  for (std::size_t i = 0; i < copies_.size(); ++i) {
    const Copy& ef = copies_[i];
    if (ef.content != fin) continue;
    const bool newer = isAfter(static_cast<int>(i), kept) ||
                       (ef.node >= 0 && !ef.unknownAge && ef.realMs - ep.realMs > tolerance(kept, static_cast<int>(i)));
    if (!newer) return std::nullopt;
  }
  return clipComputerName(ep.node) + " keeps \"" + label(ep.content) + "\" (copied " + when(ep.realMs) +
         ", not shared), though every copy of \"" + label(fin) + "\", which the others end on, is newer";
}

// Computer names are joined with no separator.
std::string ClipHistory::groupText(const std::vector<int>& group) const {
  std::string text;
  for (int n : group) text += clipComputerName(n);
  return text;
}

// When the group does not agree, only the (b) disagreement is reported. A non-final check stops
// after the agreement tests, and a final one also judges the candidate end events.
std::vector<std::string> ClipHistory::judgeGroup(const std::vector<int>& group, bool final) const {
  std::vector<std::string> violations;
  if (group.empty()) return violations;
  const int f = held_.at(static_cast<std::size_t>(group.front()));
  bool same = true;
  for (int n : group) same = same && held_.at(static_cast<std::size_t>(n)) == f;
  if (!same) {
    std::string what = "(b) once quiet, " + groupText(group) + (final ? " (every paired link up)" : " (linked)") +
                       " hold different items:";
    for (int n : group) {
      what.append(" ").append(clipComputerName(n)).append(" \"");
      what.append(label(held_.at(static_cast<std::size_t>(n)))).append("\"");
    }
    violations.push_back(what);
    return violations;
  }
  std::vector<int> candidates;
  for (std::size_t i = 0; i < copies_.size(); ++i) {
    if (copies_[i].content == f) candidates.push_back(static_cast<int>(i));
  }
  if (candidates.empty()) {
    // Nothing, while one of them knows a copy that reached no clipboard of
    // its own, or an item nobody copied.
    // (Known but never held there: content not shared on the way, or a
    // setting, kept it out.)
    const bool knowsACopy = std::any_of(group.begin(), group.end(), [&](int n) {
      for (std::size_t e = 0; e < copies_.size(); ++e) {
        const int event = static_cast<int>(e);
        if (copies_[e].shared && knows(n, event) && heldBy(group, event) && !supersededUnshared(event)) return true;
      }
      return false;
    });
    // Holding an item nobody copied is wrong unless it is nothing. Nothing is wrong only at the
    // end, and only when a member knows a shared copy that the group held and that was not
    // superseded.
    if (f != 0 || (final && knowsACopy)) {
      violations.push_back("(b) " + groupText(group) + (group.size() == 1 ? " holds" : " hold") + " \"" + label(f) +
                           "\", which nobody copied");
    }
    return violations;
  }
  if (!final) return violations;
  // Content alone cannot tell which copy event of it the computers ended
  // on: it is enough that one of them breaks no rule.
  std::optional<std::string> found;
  // Candidates are tried newest first. The first that passes clears the group, and if none passes,
  // the newest candidate's violation is reported.
  for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
    const std::optional<std::string> broken = judgeFinal(*candidate, group);
    if (!broken) {
      found.reset();
      break;
    }
    if (!found) found = broken;
  }
  if (found) violations.push_back(*found);
  return violations;
}

// Any one of the node's own copies of its held content that passes judgeUnshared clears it.
// Otherwise the last failure found is reported, and a node with no such copy gives nothing.
std::optional<std::string> ClipHistory::judgeUnsharedHolder(int node, int fin) const {
  std::optional<std::string> broken;
  for (std::size_t i = 0; i < copies_.size(); ++i) {
    if (copies_[i].content != held_.at(static_cast<std::size_t>(node)) || copies_[i].node != node) continue;
    broken = judgeUnshared(static_cast<int>(i), fin);
    if (!broken) return std::nullopt;
  }
  if (broken) return "(c) " + *broken;
  return std::nullopt;
}

}  // namespace zorvane::testing
