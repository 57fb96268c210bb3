#include "tests/support/clipboard/clip_world.h"

#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <utility>

#include "core/src/clipboard/clipboard_text.h"
#include "platform/sim/clipboard/clip_port.h"
#include "tests/support/clipboard/clip_history.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/message.h"

namespace zorvane::testing {
namespace {

constexpr int64_t kClipPollMs = 300;
// How long a world may take to become quiet before that is a finding.
constexpr int64_t kClipSettleMs = 120 * kClipSecondMs;
// The trace lines a report keeps (the last ones).
constexpr std::size_t kClipTraceKept = 600;
const std::string kClipFaultyPeer(32, 'f');

std::string clipPeerId(int node) { return std::string(32, static_cast<char>('a' + node)); }

core::ClipboardItemId clipTextId(const std::string& text) {
  return core::clipboardItemId(core::kClipboardTextMime,
                               std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Sync on, and no limit below the largest item a world copies.
core::ClipboardSettings clipSyncOn() {
  core::ClipboardSettings s;
  s.enabled = true;
  return s;
}

class ClipWorldRun;

// A computer's clipboard as its sync sees it: each write that succeeds is
// recorded, as the sync made it, before the sync goes on.
class RecordingClipboard final : public core::IClipboard {
 public:
  RecordingClipboard(std::unique_ptr<core::IClipboard> inner, ClipWorldRun& world, int node)
      : inner_(std::move(inner)), world_(world), node_(node) {}
  std::optional<core::ClipboardItem> read(bool allowImages, uint64_t maxImageBytes) override {
    return inner_->read(allowImages, maxImageBytes);
  }
  bool write(const core::ClipboardItem& item) override { return wrote(inner_->write(item), item); }
  bool writeIfUnchanged(const core::ClipboardItem& item, uint64_t sequence) override {
    return wrote(inner_->writeIfUnchanged(item, sequence), item);
  }
  uint64_t sequenceNumber() override { return inner_->sequenceNumber(); }
  uint64_t writtenSequence() override { return inner_->writtenSequence(); }
  int64_t copiedAtMs() override { return inner_->copiedAtMs(); }
  std::string backendName() override { return inner_->backendName(); }

 private:
  bool wrote(bool ok, const core::ClipboardItem& item);

  std::unique_ptr<core::IClipboard> inner_;
  ClipWorldRun& world_;
  int node_;
};

class ClipWorldRun {
 public:
  // tracing: keep the trace for the report (a run is the same without).
  ClipWorldRun(const ClipSchedule& schedule, bool tracing);
  ~ClipWorldRun() {
    // The syncs first: their callbacks reach into the world.
    for (auto& c : computers_) c->sync.reset();
  }
  ClipOutcome run();
  void noteWrite(int node, const core::ClipboardItem& item);

 private:
  struct Kept {
    core::ClipboardItemId id{};
    uint64_t sequence = 0;
    std::string owner;
    int64_t atMs = 0;
  };
  struct Computer {
    std::optional<Kept> kept;  // what its data folder holds
    std::string id;
    int64_t offset = 0;
    int64_t steadyOrigin = 0;
    std::shared_ptr<platform::sim::SimClipboard> sim;
    std::unique_ptr<core::IClipboard> clipboard;
    std::unique_ptr<core::ClipboardSync> sync;
    bool wakeDue = false;
    int pollsSinceActivity = 0;
    bool faultyOnline = false;
    int64_t lastLookMs = 0;  // real time of its program's last poll
  };
  struct Event {
    enum class Kind { Poll, Wake, Deliver };
    Kind kind = Kind::Poll;
    int node = 0;  // who polls; whom it is delivered to
    int from = 0;  // the sender; -1: the faulty peer
    uint64_t epoch = 0;
    core::Message message{core::MsgType::ClipOffer};
  };

  int64_t wall(int node) const { return now_ + computers_[node]->offset; }
  int linkIndex(int a, int b) const { return std::min(a, b) * kClipMaxComputers + std::max(a, b); }
  bool linkUp(int a, int b) const { return up_[linkIndex(a, b)]; }
  // The computer's program (re)starts: a new sync over its clipboard and
  // what it kept.
  void makeSync(int n);
  int nodeOf(const std::string& peerId) const;
  std::vector<std::string> onlinePeers(int node) const;
  void enqueue(int64_t at, Event event);
  void send(int from, int to, core::Message message);
  void activity();
  void trace(const std::string& line);
  std::string when() const;
  std::string describeMessage(const core::Message& message) const;
  std::string placeText(uint64_t place) const;
  int internText(const std::string& text, const std::string& label);

  void runUntil(int64_t at);
  void handle(Event& event);
  void play(const ClipStep& step);
  bool quiet() const;
  // Runs until quiet; false (and a finding) when that took too long.
  bool settle(bool allLinksUp);
  void linkUpNow(int a, int b, bool otherFirst);
  void violation(const std::string& text);

  const ClipSchedule& schedule_;
  const bool tracing_;
  std::mt19937_64 random_;
  int64_t now_ = kClipWorldStartMs;
  uint64_t serial_ = 0;
  std::map<std::pair<int64_t, uint64_t>, Event> events_;
  int deliveriesPending_ = 0;
  uint64_t activities_ = 0;
  std::vector<bool> up_ = std::vector<bool>(kClipMaxComputers * kClipMaxComputers, true);
  std::vector<uint64_t> epoch_ = std::vector<uint64_t>(kClipMaxComputers * kClipMaxComputers, 0);
  // When the last message each way arrives (from + 1, to): the next one is
  // not before it.
  std::map<std::pair<int, int>, int64_t> lastArrival_;
  ClipHistory history_;
  std::map<core::ClipboardItemId, int> byItemId_;
  std::vector<int> copyContent_;  // by serial - 1
  int faultyOffers_ = 0;
  int64_t minOffset_ = 0;
  int64_t maxOffset_ = 0;
  std::string stepNow_ = "at the start";
  std::vector<std::string> violations_;
  std::vector<std::string> trace_;
  std::size_t traceDropped_ = 0;
  std::vector<std::unique_ptr<Computer>> computers_;
};

bool RecordingClipboard::wrote(bool ok, const core::ClipboardItem& item) {
  if (ok) world_.noteWrite(node_, item);
  return ok;
}

ClipWorldRun::ClipWorldRun(const ClipSchedule& schedule, bool tracing)
    : schedule_(schedule), tracing_(tracing), random_(schedule.seed), history_(schedule.computers, kClipWorldStartMs) {
  minOffset_ = maxOffset_ = schedule.offsets.at(0);
  // An offer of empty text says that its sender holds nothing.
  byItemId_[clipTextId("")] = 0;
  for (int n = 0; n < schedule.computers; ++n) {
    auto c = std::make_unique<Computer>();
    c->id = clipPeerId(n);
    c->offset = schedule.offsets.at(n);
    minOffset_ = std::min(minOffset_, c->offset);
    maxOffset_ = std::max(maxOffset_, c->offset);
    // Steady clocks count from anywhere: from boot, say.
    c->steadyOrigin = static_cast<int64_t>(random_() % (30 * kClipDayMs)) - now_;
    c->sim = std::make_shared<platform::sim::SimClipboard>();
    c->sim->setClock([this, n] { return wall(n); });
    c->clipboard = std::make_unique<RecordingClipboard>(
        platform::sim::makeSimClipboard(c->sim, schedule.tellsCopyTime.at(n)), *this, n);
    computers_.push_back(std::move(c));
    makeSync(n);
  }
  for (int n = 0; n < schedule.computers; ++n) {
    Event e;
    e.kind = Event::Kind::Poll;
    e.node = n;
    const int64_t phase = 1 + static_cast<int64_t>(random_() % kClipPollMs);
    enqueue(now_ + (static_cast<std::size_t>(n) < schedule.pollPhaseMs.size() ? schedule.pollPhaseMs[n] : phase),
             std::move(e));
  }
}

void ClipWorldRun::makeSync(int n) {
  core::ClipboardSyncCallbacks callbacks;
  callbacks.send = [this, n](const std::string& to, core::Message message) { send(n, nodeOf(to), std::move(message)); };
  callbacks.onlinePeers = [this, n] { return onlinePeers(n); };
  callbacks.wallClockMs = [this, n] { return wall(n); };
  callbacks.steadyClockMs = [this, n] { return now_ + computers_[n]->steadyOrigin; };
  callbacks.wake = [this, n] {
    Computer& me = *computers_[n];
    if (me.wakeDue) return;
    me.wakeDue = true;
    Event e;
    e.kind = Event::Kind::Wake;
    e.node = n;
    enqueue(now_ + 1, std::move(e));
  };
  // The data folder: what the last run held, told against what is found.
  callbacks.recall = [this, n](const std::optional<core::ClipboardItemId>& found) -> std::optional<core::ClipboardKept> {
    const std::optional<Kept>& kept = computers_[n]->kept;
    if (!kept) return std::nullopt;
    return core::ClipboardKept{kept->sequence, kept->owner, found && *found == kept->id, kept->atMs};
  };
  callbacks.keep = [this, n](const core::ClipboardItemId& id, uint64_t sequence, const std::string& owner,
                             int64_t atMs) {
    computers_[n]->kept = Kept{id, sequence, owner, atMs};
  };
  Computer& c = *computers_[n];
  c.sync = std::make_unique<core::ClipboardSync>(c.clipboard.get(), c.id, std::move(callbacks), clipSyncOn());
}

int ClipWorldRun::nodeOf(const std::string& peerId) const {
  for (std::size_t n = 0; n < computers_.size(); ++n) {
    if (computers_[n]->id == peerId) return static_cast<int>(n);
  }
  return -1;
}

std::vector<std::string> ClipWorldRun::onlinePeers(int node) const {
  std::vector<std::string> peers;
  for (int m = 0; m < schedule_.computers; ++m) {
    if (m != node && linkUp(node, m)) peers.push_back(computers_[m]->id);
  }
  if (computers_[node]->faultyOnline) peers.push_back(kClipFaultyPeer);
  return peers;
}

void ClipWorldRun::enqueue(int64_t at, Event event) {
  if (event.kind == Event::Kind::Deliver) ++deliveriesPending_;
  events_.emplace(std::make_pair(at, serial_++), std::move(event));
}

void ClipWorldRun::activity() {
  ++activities_;
  for (auto& c : computers_) c->pollsSinceActivity = 0;
}

std::string ClipWorldRun::when() const {
  const int64_t ms = now_ - kClipWorldStartMs;
  std::ostringstream out;
  out << "t=" << ms / 1000 << '.' << (ms % 1000 < 100 ? "0" : "") << (ms % 1000 < 10 ? "0" : "") << ms % 1000;
  return out.str();
}

void ClipWorldRun::trace(const std::string& line) {
  if (trace_.size() >= 2 * kClipTraceKept) {
    traceDropped_ += kClipTraceKept;
    trace_.erase(trace_.begin(), trace_.begin() + static_cast<std::ptrdiff_t>(kClipTraceKept));
  }
  trace_.push_back(when() + " " + line);
}

void ClipWorldRun::violation(const std::string& text) {
  violations_.push_back(text + " [" + stepNow_ + "]");
  if (tracing_) trace("!! " + text);
}

std::string ClipWorldRun::placeText(uint64_t place) const {
  // Within ten years of the start: as a time from it, as a reader thinks of it.
  const uint64_t start = static_cast<uint64_t>(kClipWorldStartMs);
  const uint64_t span = 3650ull * static_cast<uint64_t>(kClipDayMs);
  if (place + span < start || place > start + span) return std::to_string(place);
  const int64_t from = static_cast<int64_t>(place) - kClipWorldStartMs;
  return "start" + (from == 0 ? "+0" : clipOffsetText(from));
}

std::string ClipWorldRun::describeMessage(const core::Message& message) const {
  const std::vector<uint8_t>* idBytes = message.getBytes(core::kClipTagId);
  std::string item = "?";
  if (idBytes != nullptr && idBytes->size() == core::kDigestBytes) {
    core::ClipboardItemId id{};
    std::copy(idBytes->begin(), idBytes->end(), id.begin());
    const auto found = byItemId_.find(id);
    item = found != byItemId_.end() ? "\"" + history_.label(found->second) + "\"" : "an unknown item";
  }
  if (message.type == core::MsgType::ClipOffer) {
    return "ClipOffer " + item + " at " + placeText(message.getU64(core::kClipTagSequence).value_or(0)) + " size " +
           std::to_string(message.getU64(core::kClipTagSize).value_or(0));
  }
  if (message.type == core::MsgType::ClipChunk) {
    const std::vector<uint8_t>* data = message.getBytes(core::kClipTagData);
    return "ClipChunk " + std::to_string(message.getU64(core::kClipTagOffset).value_or(UINT64_MAX)) + "+" +
           std::to_string(data ? data->size() : 0) + " of " + item;
  }
  return core::messageTypeName(message.type);
}

int ClipWorldRun::internText(const std::string& text, const std::string& label) {
  const std::optional<int> known = history_.find(text);
  if (known) return *known;
  const int id = history_.content(text, label);
  byItemId_[clipTextId(text)] = id;
  return id;
}

void ClipWorldRun::send(int from, int to, core::Message message) {
  activity();
  const std::string who = clipComputerName(from) + ">" + (to >= 0 ? clipComputerName(to) : "faulty peer");
  if (to < 0) {
    if (tracing_) trace(who + " " + describeMessage(message) + " (nobody reads it)");
    return;
  }
  if (!linkUp(from, to)) {
    if (tracing_) trace(who + " " + describeMessage(message) + " (no link: dropped)");
    return;
  }
  if (tracing_) trace(who + " " + describeMessage(message));
  const int64_t delay = 1 + static_cast<int64_t>(random_() % static_cast<uint64_t>(schedule_.maxDelayMs));
  int64_t& last = lastArrival_[{from + 1, to}];
  last = std::max(now_ + delay, last);
  Event e;
  e.kind = Event::Kind::Deliver;
  e.node = to;
  e.from = from;
  e.epoch = epoch_[linkIndex(from, to)];
  e.message = std::move(message);
  enqueue(last, std::move(e));
}

void ClipWorldRun::noteWrite(int node, const core::ClipboardItem& item) {
  activity();
  std::optional<int> content;
  if (item.mime == core::kClipboardTextMime) content = history_.find(std::string(item.data.begin(), item.data.end()));
  if (!content) {
    const std::string text = item.mime + ":" + std::string(item.data.begin(), item.data.end());
    content = internText(text, "an unknown item of " + std::to_string(item.data.size()) + " bytes (" + item.mime + ")");
    violation("(b) the sync on " + clipComputerName(node) + " wrote " + history_.label(*content) + ", which nobody copied");
  }
  if (tracing_) trace(clipComputerName(node) + ": the sync writes \"" + history_.label(*content) + "\" over \"" +
        history_.label(history_.held(node)) + "\"");
  for (const std::string& v : history_.written(node, now_, *content)) violation(v);
}

void ClipWorldRun::handle(Event& event) {
  Computer& c = *computers_[event.node];
  switch (event.kind) {
    case Event::Kind::Poll: {
      Event next;
      next.kind = Event::Kind::Poll;
      next.node = event.node;
      enqueue(now_ + kClipPollMs, std::move(next));
      [[fallthrough]];
    }
    case Event::Kind::Wake: {
      if (event.kind == Event::Kind::Wake) c.wakeDue = false;
      const uint64_t before = activities_;
      c.lastLookMs = now_;
      c.sync->poll();
      // A poll that sent or wrote something is what happened last, not a
      // quiet poll after it.
      if (activities_ == before) ++c.pollsSinceActivity;
      break;
    }
    case Event::Kind::Deliver: {
      --deliveriesPending_;
      const bool faulty = event.from < 0;
      const bool alive = faulty ? c.faultyOnline
                                : linkUp(event.from, event.node) && epoch_[linkIndex(event.from, event.node)] == event.epoch;
      if (!alive) break;
      activity();
      c.sync->onMessage(faulty ? kClipFaultyPeer : computers_[event.from]->id, event.message);
      break;
    }
  }
}

void ClipWorldRun::runUntil(int64_t at) {
  while (!events_.empty() && events_.begin()->first.first <= at) {
    auto first = events_.begin();
    Event event = std::move(first->second);
    now_ = first->first.first;
    events_.erase(first);
    handle(event);
  }
  now_ = std::max(now_, at);
}

bool ClipWorldRun::quiet() const {
  if (deliveriesPending_ > 0) return false;
  for (const auto& c : computers_) {
    if (c->wakeDue || c->pollsSinceActivity < 2) return false;
  }
  return true;
}

void ClipWorldRun::linkUpNow(int a, int b, bool otherFirst) {
  if (linkUp(a, b)) return;
  up_[linkIndex(a, b)] = true;
  lastArrival_.erase({a + 1, b});
  lastArrival_.erase({b + 1, a});
  activity();
  if (tracing_) trace("link " + clipComputerName(a) + "-" + clipComputerName(b) + " up");
  const int first = otherFirst ? b : a;
  const int second = otherFirst ? a : b;
  computers_[first]->sync->onPeerConnected(computers_[second]->id);
  computers_[second]->sync->onPeerConnected(computers_[first]->id);
}

bool ClipWorldRun::settle(bool allLinksUp) {
  if (allLinksUp) {
    for (int a = 0; a < schedule_.computers; ++a) {
      for (int b = a + 1; b < schedule_.computers; ++b) linkUpNow(a, b, false);
    }
  }
  const int64_t until = now_ + kClipSettleMs;
  while (!quiet()) {
    if (now_ >= until) {
      violation("(b) not quiet " + std::to_string(kClipSettleMs / kClipSecondMs) +
                " s after the last step: messages or writes go on (see the trace)");
      return false;
    }
    runUntil(now_ + 50);
  }
  return true;
}

void ClipWorldRun::play(const ClipStep& step) {
  const int n = step.node;
  switch (step.kind) {
    case ClipStep::Kind::Advance:
      runUntil(now_ + step.ms);
      break;
    case ClipStep::Kind::Copy: {
      const int serial = static_cast<int>(copyContent_.size()) + 1;
      const std::string label = "copy #" + std::to_string(serial) + " on " + clipComputerName(n);
      std::string text = label;
      if (step.size > text.size()) {
        text += ' ';
        while (text.size() < step.size) text += static_cast<char>('a' + text.size() % 26);
      }
      const int content = internText(text, label);
      copyContent_.push_back(content);
      activity();
      if (tracing_) trace(clipComputerName(n) + ": the user copies \"" + label + "\" (" + std::to_string(text.size()) +
            " bytes; its clock " + clipOffsetText(computers_[n]->offset) + ")");
      platform::sim::SimClipboardContent placed;
      placed.text = platform::utf8ToUtf16(text);
      computers_[n]->sim->place(std::move(placed));
      history_.copied(n, now_, content);
      break;
    }
    case ClipStep::Kind::Recopy: {
      const int content = history_.held(n);
      if (content == 0) {
        if (tracing_) trace(clipComputerName(n) + ": nothing to copy again");
        break;
      }
      activity();
      if (tracing_) trace(clipComputerName(n) + ": the user copies \"" + history_.label(content) + "\" again");
      platform::sim::SimClipboardContent placed;
      placed.text = platform::utf8ToUtf16(history_.text(content));
      computers_[n]->sim->place(std::move(placed));
      history_.copied(n, now_, content);
      break;
    }
    case ClipStep::Kind::LinkDown: {
      const int o = step.other;
      if (!linkUp(n, o)) break;
      up_[linkIndex(n, o)] = false;
      ++epoch_[linkIndex(n, o)];
      activity();
      if (tracing_) trace("link " + clipComputerName(n) + "-" + clipComputerName(o) + " down (what is in flight is lost)");
      computers_[n]->sync->onPeerDisconnected(computers_[o]->id);
      computers_[o]->sync->onPeerDisconnected(computers_[n]->id);
      break;
    }
    case ClipStep::Kind::LinkUp:
      linkUpNow(n, step.other, step.first != 0);
      break;
    case ClipStep::Kind::Restart: {
      // Its links drop with the program, what is in flight to and from it
      // is lost, and they come back once it runs again.
      activity();
      if (tracing_) trace(clipComputerName(n) + ": the program restarts");
      std::vector<int> peers;
      for (int m = 0; m < schedule_.computers; ++m) {
        if (m == n || !linkUp(n, m)) continue;
        peers.push_back(m);
        up_[linkIndex(n, m)] = false;
        ++epoch_[linkIndex(n, m)];
        computers_[m]->sync->onPeerDisconnected(computers_[n]->id);
      }
      computers_[n]->faultyOnline = false;
      // Nothing kept and a clipboard that cannot tell when: the program
      // starting anew finds its copies of unknown age, older than any copy
      // (as a first start on Windows does).
      if (!computers_[n]->kept && !schedule_.tellsCopyTime.at(n)) history_.ofUnknownAge(n);
      // The same content copied again after the program's last look: the
      // next program finds what it kept and no change to tell it was copied.
      history_.unseenCopiesAgain(n, computers_[n]->lastLookMs);
      computers_[n]->sync.reset();
      makeSync(n);
      for (int m : peers) linkUpNow(n, m, false);
      break;
    }
    case ClipStep::Kind::ClockStep:
      activity();
      computers_[n]->offset = step.ms;
      minOffset_ = std::min(minOffset_, step.ms);
      maxOffset_ = std::max(maxOffset_, step.ms);
      if (tracing_) trace(clipComputerName(n) + ": its clock is set to real time " + clipOffsetText(step.ms));
      break;
    case ClipStep::Kind::FaultyOffer: {
      const std::string label = "faulty #" + std::to_string(++faultyOffers_);
      const int content = internText(label, label);
      history_.copied(-1, now_, content);
      activity();
      const uint64_t clock = static_cast<uint64_t>(wall(n));
      uint64_t place = 0;
      switch (static_cast<ClipFarPlace>(step.mode % kClipFarPlaces)) {
        case ClipFarPlace::Top63: place = uint64_t{1} << 63; break;
        case ClipFarPlace::Max: place = UINT64_MAX; break;
        case ClipFarPlace::TenDays: place = clock + 10 * static_cast<uint64_t>(kClipDayMs); break;
        case ClipFarPlace::AlmostDay: place = clock + static_cast<uint64_t>(kClipDayMs - kClipMinuteMs); break;
        case ClipFarPlace::JustOverDay: place = clock + static_cast<uint64_t>(kClipDayMs + kClipMinuteMs); break;
      }
      // A place a clock could read stands for a clock that far ahead: every
      // computer that hears of it takes its lead, so copies made apart are
      // ordered only as far as that clock and theirs differ.
      if (place < (uint64_t{1} << 53)) maxOffset_ = std::max(maxOffset_, static_cast<int64_t>(place) - now_);
      const core::ClipboardItemId id = clipTextId(label);
      core::Message offer(core::MsgType::ClipOffer);
      offer.setBytes(core::kClipTagId, id)
          .setU64(core::kClipTagSequence, place)
          .setU64(core::kClipTagSize, label.size())
          .setString(core::kClipTagMime, std::string(core::kClipboardTextMime));
      core::Message chunk(core::MsgType::ClipChunk);
      chunk.setBytes(core::kClipTagId, id)
          .setU64(core::kClipTagOffset, 0)
          .setBytes(core::kClipTagData, std::vector<uint8_t>(label.begin(), label.end()));
      // The faulty peer is paired with every computer, as paired computers
      // are with each other, and offers each the same item at one place
      // (taken from `n`'s clock).
      for (int m = 0; m < static_cast<int>(computers_.size()); ++m) {
        Computer& c = *computers_[m];
        if (!c.faultyOnline) {
          c.faultyOnline = true;
          c.sync->onPeerConnected(kClipFaultyPeer);
        }
        if (tracing_) trace("faulty peer>" + clipComputerName(m) + " " + describeMessage(offer));
        for (const core::Message* message : {&offer, &chunk}) {
          int64_t& last = lastArrival_[{0, m}];
          last = std::max(now_ + 1, last);
          Event e;
          e.kind = Event::Kind::Deliver;
          e.node = m;
          e.from = -1;
          e.message = *message;
          enqueue(last, std::move(e));
        }
      }
      break;
    }
    case ClipStep::Kind::Expect: {
      if (!settle(false)) break;
      if (step.serial < 1 || step.serial > static_cast<int>(copyContent_.size())) {
        violation("the case expects copy #" + std::to_string(step.serial) + ", which was not made");
        break;
      }
      const int want = copyContent_[static_cast<std::size_t>(step.serial - 1)];
      for (int m = 0; m < schedule_.computers; ++m) {
        if ((step.mask & (1u << m)) == 0 || history_.held(m) == want) continue;
        violation("expected " + clipComputerName(m) + " to hold \"" + history_.label(want) + "\" once quiet; it holds \"" +
                  history_.label(history_.held(m)) + "\"");
      }
      break;
    }
  }
}

ClipOutcome ClipWorldRun::run() {
  for (std::size_t i = 0; i < schedule_.steps.size(); ++i) {
    stepNow_ = "step " + std::to_string(i) + ": " + describe(schedule_.steps[i]);
    if (tracing_) trace("-- " + stepNow_);
    play(schedule_.steps[i]);
  }
  stepNow_ = "settling after the last step, every link up";
  if (tracing_) trace("-- " + stepNow_);
  if (settle(true)) {
    bool anyBlind = false;
    for (bool tells : schedule_.tellsCopyTime) anyBlind = anyBlind || !tells;
    const int64_t tolerance = maxOffset_ - minOffset_ + (anyBlind ? kClipPollMs : 0) + schedule_.maxDelayMs + 2;
    for (const std::string& v : history_.judgeQuiet(tolerance)) violation(v);
  }
  ClipOutcome out;
  out.violations = violations_;
  for (int n = 0; n < schedule_.computers; ++n) out.finalItems.push_back(history_.label(history_.held(n)));
  std::ostringstream report;
  report << describe(schedule_);
  if (!violations_.empty()) {
    report << "violations:\n";
    for (const std::string& v : violations_) report << "  " << v << "\n";
  }
  report << "final:";
  for (int n = 0; n < schedule_.computers; ++n) report << " " << clipComputerName(n) << " \"" << out.finalItems[n] << "\"";
  report << "\ntrace (times from the start in s" << (traceDropped_ > 0 ? ", the first " + std::to_string(traceDropped_) + " lines left out" : "") << "):\n";
  for (const std::string& line : trace_) report << "  " << line << "\n";
  out.report = report.str();
  return out;
}

}  // namespace

ClipOutcome runClipWorld(const ClipSchedule& schedule, bool alwaysTrace) {
  // Most runs keep every invariant: the trace, which costs more than the
  // run, is made only when one did not, by playing it again.
  if (alwaysTrace) return ClipWorldRun(schedule, true).run();
  ClipOutcome out = ClipWorldRun(schedule, false).run();
  if (out.violations.empty()) return out;
  return ClipWorldRun(schedule, true).run();
}

}  // namespace zorvane::testing
