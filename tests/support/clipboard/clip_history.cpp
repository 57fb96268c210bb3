#include "tests/support/clipboard/clip_history.h"

#include <algorithm>
#include <sstream>

#include "tests/support/clipboard/clip_schedule.h"

namespace zorvane::testing {

ClipHistory::ClipHistory(int computers, int64_t startMs) : startMs_(startMs) {
  content("", "nothing");
  holdings_.resize(static_cast<std::size_t>(computers));
  held_.assign(static_cast<std::size_t>(computers), 0);
  for (auto& h : holdings_) h.push_back(Holding{order_, 0});
  ++order_;
}

int ClipHistory::content(const std::string& text, const std::string& label) {
  const auto found = byText_.find(text);
  if (found != byText_.end()) return found->second;
  const int id = static_cast<int>(contents_.size());
  contents_.push_back(Content{text, label});
  byText_.emplace(text, id);
  return id;
}

std::optional<int> ClipHistory::find(const std::string& text) const {
  const auto found = byText_.find(text);
  if (found == byText_.end()) return std::nullopt;
  return found->second;
}

std::string ClipHistory::when(int64_t realMs) const {
  const int64_t ms = realMs - startMs_;
  std::ostringstream out;
  out << "t=" << ms / 1000 << '.' << (ms % 1000 < 100 ? "0" : "") << (ms % 1000 < 10 ? "0" : "") << ms % 1000
      << " s";
  return out.str();
}

void ClipHistory::copied(int node, int64_t realMs, int content) {
  copies_.push_back(Copy{node, realMs, order_, content});
  if (node >= 0) {
    holdings_.at(node).push_back(Holding{order_, content});
    held_.at(node) = content;
  }
  ++order_;
}

void ClipHistory::ofUnknownAge(int node) {
  for (Copy& c : copies_) {
    if (c.node == node) c.unknownAge = true;
  }
}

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

bool ClipHistory::knew(int node, const Copy& e, uint64_t before) const {
  if (e.order >= before) return false;
  if (e.node == node) return true;
  // The content written may be that of an earlier copy of the same content
  // (an item long on its way, taken from a computer that never heard of the
  // copy made again): a write proves only the first copy of its content.
  const bool first = std::none_of(copies_.begin(), copies_.end(),
                                  [&](const Copy& x) { return x.content == e.content && x.order < e.order; });
  if (!first) return false;
  const std::vector<Holding>& h = holdings_.at(node);
  return std::any_of(h.begin(), h.end(), [&](const Holding& x) {
    return x.byWrite && x.content == e.content && x.order > e.order && x.order < before;
  });
}

bool ClipHistory::heldBefore(int node, int content, uint64_t before) const {
  const std::vector<Holding>& h = holdings_.at(node);
  return std::any_of(h.begin(), h.end(), [&](const Holding& x) { return x.content == content && x.order < before; });
}

std::vector<std::string> ClipHistory::written(int node, int64_t realMs, int content) {
  std::vector<std::string> violations;
  const int over = held_.at(node);
  const uint64_t at = order_;
  holdings_.at(node).push_back(Holding{order_, content, true});
  held_.at(node) = content;
  ++order_;
  if (over == content) return violations;
  for (const Copy& c : copies_) {
    if (c.content != over || c.node < 0 || c.order >= at) continue;
    if (!heldBefore(c.node, content, c.order)) continue;
    // Elsewhere the content replaced may be an earlier copy of it, until that
    // computer is known to hold this one.
    if (!knew(node, c, at)) continue;
    // A copy of the same content that the computer had not heard of when it
    // copied is ordered with its copy by (c), not here.
    const bool unknownCopy = std::any_of(copies_.begin(), copies_.end(), [&](const Copy& x) {
      return x.content == content && x.order < at && !knew(c.node, x, c.order);
    });
    if (unknownCopy) continue;
    violations.push_back("(a) at " + when(realMs) + " the sync on " + clipComputerName(node) + " wrote \"" +
                         label(content) + "\" over \"" + label(over) + "\", which " + clipComputerName(c.node) +
                         " copied at " + when(c.realMs) + " after holding \"" + label(content) +
                         "\" (not copied again since)");
    break;
  }
  return violations;
}

bool ClipHistory::anyCopy() const {
  return std::any_of(copies_.begin(), copies_.end(), [](const Copy& c) { return c.node >= 0; });
}

std::vector<std::vector<bool>> ClipHistory::afterRelation() const {
  const std::size_t n = copies_.size();
  std::vector<std::vector<bool>> after(n, std::vector<bool>(n, false));
  for (std::size_t i = 0; i < n; ++i) {
    const Copy& e2 = copies_[i];
    if (e2.node < 0) continue;  // a faulty peer's offer follows nothing here
    for (std::size_t j = 0; j < i; ++j) {
      const Copy& e1 = copies_[j];
      if (!knew(e2.node, e1, e2.order)) continue;
      after[i][j] = true;
      for (std::size_t k = 0; k < j; ++k) {
        if (after[j][k]) after[i][k] = true;
      }
    }
  }
  return after;
}

std::optional<std::string> ClipHistory::judgeFinal(std::size_t last, const std::string& holders,
                                                   const std::vector<std::vector<bool>>& after,
                                                   int64_t toleranceMs) const {
  const Copy& ef = copies_[last];
  const int fin = ef.content;
  for (std::size_t i = 0; i < copies_.size(); ++i) {
    const Copy& e2 = copies_[i];
    if (e2.node < 0 || e2.content == fin) continue;
    if (i > last && after[i][last]) {
      return "(c) " + holders + " end on \"" + label(fin) + "\" (copied " + when(ef.realMs) + "), but \"" +
             label(e2.content) + "\" was copied on " + clipComputerName(e2.node) + " at " + when(e2.realMs) +
             " after " + clipComputerName(e2.node) + " held \"" + label(fin) + "\" (or what followed it)";
    }
    // A faulty offer's place says nothing of a clock, so real time orders
    // only copies made on the computers, and only those whose time the
    // program could know.
    if (ef.node >= 0 && !e2.unknownAge && e2.realMs - ef.realMs > toleranceMs) {
      return "(c) " + holders + " end on \"" + label(fin) + "\" (copied " + when(ef.realMs) + "), but \"" +
             label(e2.content) + "\" was copied on " + clipComputerName(e2.node) + " at " + when(e2.realMs) +
             ", later by more than the clocks differ (" + std::to_string(toleranceMs) + " ms)";
    }
  }
  return std::nullopt;
}

std::vector<std::string> ClipHistory::judgeQuiet(int64_t toleranceMs) const {
  std::vector<std::string> violations;
  const int f = held_.at(0);
  bool same = true;
  for (int h : held_) same = same && h == f;
  if (!same) {
    std::string what = "(b) once quiet with every link up, the computers hold different items:";
    for (std::size_t n = 0; n < held_.size(); ++n) {
      what += " " + clipComputerName(static_cast<int>(n)) + " \"" + label(held_[n]) + "\"";
    }
    violations.push_back(what);
  }
  const std::vector<std::vector<bool>> after = afterRelation();
  std::vector<int> finals = held_;
  std::sort(finals.begin(), finals.end());
  finals.erase(std::unique(finals.begin(), finals.end()), finals.end());
  for (int fin : finals) {
    std::string holders;
    for (std::size_t n = 0; n < held_.size(); ++n) {
      if (held_[n] == fin) holders += clipComputerName(static_cast<int>(n));
    }
    // Content alone cannot tell which copy event of it the computers ended
    // on: it is enough that one of them breaks no rule.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < copies_.size(); ++i) {
      if (copies_[i].content == fin) candidates.push_back(i);
    }
    if (candidates.empty()) {
      if (fin != 0 || anyCopy()) {
        violations.push_back("(b) " + holders + (holders.size() == 1 ? " holds" : " hold") + " \"" + label(fin) +
                             "\", which nobody copied");
      }
      continue;
    }
    std::optional<std::string> found;
    for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
      const std::optional<std::string> broken = judgeFinal(*candidate, holders, after, toleranceMs);
      if (!broken) {
        found.reset();
        break;
      }
      if (!found) found = broken;
    }
    if (found) violations.push_back(*found);
  }
  return violations;
}

}  // namespace zorvane::testing
