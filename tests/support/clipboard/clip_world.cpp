#include "tests/support/clipboard/clip_world.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>

#include "core/src/clipboard/clipboard_keep.h"
#include "core/src/clipboard/clipboard_text.h"
#include "platform/sim/clipboard/clip_port.h"
#include "tests/support/clipboard/clip_history.h"
#include "tests/support/clipboard/images.h"
#include "zorvane/core/clipboard.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/message.h"

namespace zorvane::testing {
namespace {

constexpr int64_t kClipPollMs = 300;
// How long a world may take to become quiet before that is a finding.
constexpr int64_t kClipSettleMs = 120 * kClipSecondMs;
// The trace lines a report keeps (the last ones).
constexpr std::size_t kClipTraceKept = 600;
const std::string kClipFaultyPeer(32, 'f');
// The window's last event once a sync refused an offer as placed beyond any
// clock (followed by the computer's short id).
constexpr std::string_view kClipRefusedEvent = "ignored an item placed beyond any clock from ";
// What the sync refuses from outside: at or beyond the limit, or further
// ahead of the receiver's clock (as far as it reached) than the reach.
constexpr uint64_t kPlaceLimit = uint64_t{1} << 53;
constexpr uint64_t kFarReach = uint64_t{1} << 52;
constexpr int64_t kNoLead = INT64_MIN / 4;

std::string clipPeerId(int node) { return std::string(32, static_cast<char>('a' + node)); }

std::string idKey(const core::ClipboardItemId& id) { return std::string(id.begin(), id.end()); }

core::ClipboardItemId clipTextId(const std::string& text) {
  return core::clipboardItemId(core::kClipboardTextMime,
                               std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Sync and images on, the product's size limit: what each computer comes
// back to at the end.
core::ClipboardSettings clipDefaults() {
  core::ClipboardSettings s;
  s.enabled = true;
  s.images = true;
  return s;
}

bool atDefaults(const core::ClipboardSettings& s) {
  const core::ClipboardSettings d = clipDefaults();
  return s.enabled == d.enabled && s.images == d.images && s.maxBytes == d.maxBytes;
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
  bool write(const core::ClipboardItem& item) override { return mayWrite() && wrote(inner_->write(item), item); }
  bool writeIfUnchanged(const core::ClipboardItem& item, uint64_t sequence) override {
    return mayWrite() && wrote(inner_->writeIfUnchanged(item, sequence), item);
  }
  uint64_t sequenceNumber() override { return inner_->sequenceNumber(); }
  uint64_t writtenSequence() override { return inner_->writtenSequence(); }
  int64_t copiedAtMs() override { return inner_->copiedAtMs(); }
  std::string backendName() override { return inner_->backendName(); }

 private:
  // Not once its program was killed in the poll that writes.
  bool mayWrite() const;
  bool wrote(bool ok, const core::ClipboardItem& item);

  std::unique_ptr<core::IClipboard> inner_;
  ClipWorldRun& world_;
  int node_;
};

// A folder of the run's own for the computers' data folders, removed with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ignored;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ignored) || ::access(base.c_str(), W_OK) != 0) {
      base = std::filesystem::temp_directory_path(ignored);
    }
    std::string pattern = (base / "zv-clip-world-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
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
  // The program on `node` has not been killed in the poll running now.
  bool alive(int node) const { return !computers_[node]->dying; }
  // One of its effects (state kept, clipboard written, message sent) has
  // happened: killed after the armed number of them.
  void acted(int node);

 private:
  // A copy that no look of its program has placed yet.
  struct Pending {
    int event = 0;
    int64_t copyMs = 0;
    int64_t prevLookMs = 0;    // the look before the copy
    int64_t lowerAtCopy = 0;   // the leads its sync had seen by then
    int64_t seenMs = -1;       // the first look after it
    bool again = false;        // read anew once the settings took it
  };
  // What a start set aside of a kept state beyond its clock as it read then.
  struct KeptAside {
    int content = 0;
    int64_t startMs = 0;
    int64_t fileAtMs = 0;
    int64_t lower = kNoLead;  // the kept place's lead, as the start would have taken it
    int64_t upper = kNoLead;
    std::vector<int> ownEvents;  // its copy events then
    std::size_t pending = 0;     // the copies then not placed yet (the first of `pending`)
  };
  struct Computer {
    std::string id;
    int64_t offset = 0;
    int64_t steadyOrigin = 0;
    std::vector<std::pair<int64_t, int64_t>> offsets;  // (from real ms, offset)
    int64_t maxOffset = 0;          // the furthest ahead its clock ever was
    // How far ahead of real time a place its program's order clock holds
    // may lie: its own places and those it saw since it started, each with
    // the clock it was made by; kNoLead: none yet.
    int64_t upper = kNoLead;
    int64_t lower = kNoLead;        // how far ahead the places its sync has seen lie at least
    core::ClipboardSettings settings = clipDefaults();
    std::optional<core::Keypair> identity;
    std::filesystem::path keptPath;
    std::unique_ptr<core::ClipboardKeepFile> keepFile;
    std::optional<int> keptContent;  // what clipboard-state.json names, as the world last saw it saved
    std::vector<int> keptCovers;     // the copy events its place covered then
    uint64_t keptPlace = 0;
    int64_t keptOffset = 0;          // its clock's offset then
    int64_t keptMs = 0;              // and real time
    // The "at" its clipboard-state.json holds (a wall-clock moment), if one
    // a start would read; read at the start, how far ahead of real time it
    // lay then.
    std::optional<int64_t> fileAtMs;
    int64_t fileAtOffset = kNoLead;
    // Its clock as its sync surely read it at its highest in this run: at
    // its start, at each look with sharing on and at each offer it read.
    // (It may have read more: maxOffset and fileAtOffset bound it above.)
    int64_t readOffset = 0;
    // The highest place from outside its sync took in this run (offers, or
    // the place kept from the last run): it holds every faulty place up to
    // it as a lead.
    uint64_t topTaken = 0;
    bool keptRecallDue = false;  // started over a kept state its first look with sharing on reads
    std::shared_ptr<platform::sim::SimClipboard> sim;
    std::unique_ptr<core::IClipboard> clipboard;
    std::unique_ptr<core::ClipboardSync> sync;
    bool wakeDue = false;
    int pollsSinceActivity = 0;
    bool faultyOnline = false;
    int64_t lastLookMs = 0;  // real time of its program's last poll
    int64_t lastReadMs = 0;  // and of the last one with sharing on, which reads a change
    int64_t clipboardSetMs = 0;  // when its clipboard's content was last placed (a copy or a write)
    bool startJudgeDue = false;  // started again, and no look with sharing on since
    int startContent = 0;        // what its clipboard held then
    bool keptUsableAtStart = false;  // decided when it stopped, as it starts, and by keptAside
    // Started over a kept place beyond its clock as it read then: read as if
    // nothing were kept, unless its clock reads further by the program's
    // first look with sharing on, which is when it reads the state.
    std::optional<KeptAside> keptAside;
    std::vector<int> peersAtStop;    // its links up when it stopped
    std::vector<Pending> pending;
    // Armed by a Restart step that kills: the program dies right after this
    // many of its effects in one poll, and starts again killDownMs later.
    int killAfter = 0;
    int64_t killDownMs = 0;
    int effects = 0;     // in the poll running now
    bool dying = false;  // killed in the poll running now: nothing more of it happens
  };
  struct Event {
    enum class Kind { Poll, Wake, Deliver, Start };
    Kind kind = Kind::Poll;
    int node = 0;  // who polls; whom it is delivered to
    int from = 0;  // the sender; -1: the faulty peer
    uint64_t epoch = 0;
    core::Message message{core::MsgType::ClipOffer};
    std::vector<int> carried;      // the copy events of the offer's content its sender knew
  };

  int64_t wall(int node) const { return now_ + computers_[node]->offset; }
  int linkIndex(int a, int b) const { return std::min(a, b) * kClipMaxComputers + std::max(a, b); }
  bool paired(int a, int b) const { return paired_[linkIndex(a, b)]; }
  bool linkUp(int a, int b) const { return paired(a, b) && up_[linkIndex(a, b)]; }
  // The computer's program (re)starts: a new sync over its clipboard and
  // what its data folder holds.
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
  int internContent(const std::string& key, const std::string& label, platform::sim::SimClipboardContent source);
  // The furthest place from outside the sync on `node` takes: its clock as
  // it read at its highest in this run, moved on since, plus the reach;
  // `surely`: by the readings it surely made, else by any it may have made.
  uint64_t reach(int node, bool surely) const;
  // The lowest and highest offsets its clock had between the two moments.
  std::pair<int64_t, int64_t> offsetsBetween(int node, int64_t from, int64_t to) const;
  // The link goes down: what is in flight is lost, and both sides hear it.
  void linkDownNow(int a, int b);
  // An offer reached the sync on `node` from `from` (-1: the faulty peer),
  // which refused it as placed beyond any clock or took its place: judged
  // against its clock's reach, and what parts it from others.
  void tookOrRefused(int node, int from, uint64_t place, const std::vector<int>& carried, bool refused);
  // Its sync took `place`: it holds the faulty places up to it as leads.
  void took(int node, uint64_t place);
  // One took a faulty place as a lead and the other refused it, or refused
  // a place of the first's that carries it (the README: they may part),
  // and neither has taken or lost it since.
  bool parted(int a, int b) const;
  bool clockStepped(int node, int64_t from, int64_t to) const;
  void setOffset(int node, int64_t offset);
  void setSettings(int node, const core::ClipboardSettings& settings);
  void userCopies(int node, int content, bool shared);
  // After a poll: the copies it placed, with how far ahead their places lie.
  void placeCopies(int node);
  // The first look with sharing on of a program started again: what it
  // makes of the content it found.
  void judgeStart(int node);
  // The program on `node` stops; it starts again after downMs (at once
  // when 0).
  void stop(int node, ClipKept kept, int64_t downMs);
  void start(int node);
  // The first look with sharing on of a program started over a kept place
  // beyond its clock as it read then: what it makes of the state.
  void readKeptAside(int node);
  // A kill still waiting for its effects: the program stops between polls.
  void killWaitingPrograms();
  void faultyOffer(const ClipStep& step);
  std::vector<std::vector<int>> groups() const;

  void runUntil(int64_t at);
  void handle(Event& event);
  void play(const ClipStep& step);
  bool quiet() const;
  // Runs until quiet, then judges (b) over every group linked through each
  // other; false (and a finding) when that took too long.
  bool settle(bool final);
  // Quiet, the group holds one item: a finding when they keep it at
  // different places (clipboard-state.json says where each holds it).
  std::optional<std::string> placesApart(const std::vector<int>& group, bool final) const;
  // Quiet at one place, what that place covers: what each computer knew of
  // the item as it kept it there, or, one that has not kept it, all it
  // knows of it.
  std::vector<int> coveredByGroup(const std::vector<int>& group) const;
  void linkUpNow(int a, int b, bool otherFirst);
  void violation(const std::string& text);

  const ClipSchedule& schedule_;
  const bool tracing_;
  std::mt19937_64 random_;
  ScratchFolder scratch_;
  int64_t now_ = kClipWorldStartMs;
  uint64_t serial_ = 0;
  std::map<std::pair<int64_t, uint64_t>, Event> events_;
  int deliveriesPending_ = 0;
  uint64_t activities_ = 0;
  std::vector<bool> up_ = std::vector<bool>(kClipMaxComputers * kClipMaxComputers, true);
  std::vector<bool> paired_ = std::vector<bool>(kClipMaxComputers * kClipMaxComputers, false);
  std::vector<uint64_t> epoch_ = std::vector<uint64_t>(kClipMaxComputers * kClipMaxComputers, 0);
  // When the last message each way arrives (from + 1, to): the next one is
  // not before it.
  std::map<std::pair<int, int>, int64_t> lastArrival_;
  ClipHistory history_;
  std::map<std::string, int> byItemId_;
  std::map<int, platform::sim::SimClipboardContent> sources_;
  int copies_ = 0;
  std::vector<int> copyContent_;  // by copy number - 1; -1: not made
  int faultyOffers_ = 0;
  std::string stepNow_ = "at the start";
  std::vector<std::string> violations_;
  std::vector<std::string> trace_;
  std::size_t traceDropped_ = 0;
  std::vector<std::unique_ptr<Computer>> computers_;
  ClipOutcome counts_;
  // The faulty peer's places below the limit, each a lead to whoever takes
  // it, and by such place the computers that refused it, or a place that
  // carries it from one that holds it, and have not taken it since.
  std::vector<uint64_t> faultyPlaces_;
  std::vector<std::set<int>> refusedLead_;
  // Links armed to drop once part of an item crosses them (sender, receiver),
  // and the size each receiver was last offered by each sender.
  std::set<std::pair<int, int>> dropMidItem_;
  std::map<std::pair<int, int>, uint64_t> offeredSize_;
};

bool RecordingClipboard::mayWrite() const { return world_.alive(node_); }

bool RecordingClipboard::wrote(bool ok, const core::ClipboardItem& item) {
  if (ok) {
    world_.noteWrite(node_, item);
    world_.acted(node_);
  }
  return ok;
}

ClipWorldRun::ClipWorldRun(const ClipSchedule& schedule, bool tracing)
    : schedule_(schedule), tracing_(tracing), random_(schedule.seed), history_(schedule.computers, kClipWorldStartMs) {
  // An offer of empty text says that its sender holds nothing.
  byItemId_[idKey(clipTextId(""))] = 0;
  for (const auto& [a, b] : clipPairs(schedule.computers, schedule.topology)) paired_[linkIndex(a, b)] = true;
  for (int n = 0; n < schedule.computers; ++n) {
    auto c = std::make_unique<Computer>();
    c->id = clipPeerId(n);
    c->offset = schedule.offsets.at(n);
    c->offsets.emplace_back(now_, c->offset);
    c->maxOffset = c->offset;
    // Steady clocks count from anywhere: from boot, say.
    c->steadyOrigin = static_cast<int64_t>(random_() % (30 * kClipDayMs)) - now_;
    uint8_t privateKey[32];
    std::fill(std::begin(privateKey), std::end(privateKey), static_cast<uint8_t>(0x51 + n));
    c->identity = core::keypairFromPrivate(privateKey);
    c->keptPath = scratch_.path() / (clipComputerName(n) + "-clipboard-state.json");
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
  Computer& c = *computers_[n];
  c.readOffset = c.offset;
  if (c.identity) c.keepFile = std::make_unique<core::ClipboardKeepFile>(c.keptPath, *c.identity);
  core::ClipboardSyncCallbacks callbacks;
  callbacks.send = [this, n](const std::string& to, core::Message message) {
    if (!alive(n)) return;
    send(n, nodeOf(to), std::move(message));
    acted(n);
  };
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
  // The data folder's clipboard-state.json, the real file.
  callbacks.recall = [this, n](const std::optional<core::ClipboardItemId>& found) -> std::optional<core::ClipboardKept> {
    Computer& me = *computers_[n];
    return me.keepFile ? me.keepFile->recall(found) : std::nullopt;
  };
  callbacks.keep = [this, n](const core::ClipboardItemId& id, uint64_t sequence, const std::string& owner,
                             int64_t atMs, const std::optional<core::ClipboardShown>& shown) {
    Computer& me = *computers_[n];
    if (!alive(n)) return;
    acted(n);
    if (!me.keepFile || !me.keepFile->keep(id, sequence, owner, atMs, shown)) return;
    const auto found = byItemId_.find(idKey(id));
    const std::optional<int> content = found != byItemId_.end() ? std::optional<int>(found->second) : std::nullopt;
    // Kept again at the same place (the clock was set, a write landed), it
    // covers what it covered: what was heard since and not taken is not in
    // the place.
    if (content != me.keptContent || sequence != me.keptPlace) {
      me.keptCovers = content ? history_.covered(n, *content) : std::vector<int>{};
    }
    me.keptContent = content;
    me.keptPlace = sequence;
    me.keptOffset = me.offset;
    me.keptMs = now_;
    me.fileAtMs = atMs;
  };
  c.sync = std::make_unique<core::ClipboardSync>(c.clipboard.get(), c.id, std::move(callbacks), c.settings);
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
    const auto found = byItemId_.find(std::string(idBytes->begin(), idBytes->end()));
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

int ClipWorldRun::internContent(const std::string& key, const std::string& label,
                                platform::sim::SimClipboardContent source) {
  const std::optional<int> known = history_.find(key);
  if (known) return *known;
  const int id = history_.content(key, label);
  byItemId_[key] = id;
  sources_[id] = std::move(source);
  return id;
}

uint64_t ClipWorldRun::reach(int node, bool surely) const {
  const Computer& c = *computers_[node];
  const int64_t clock = now_ + (surely ? c.readOffset : std::max(c.maxOffset, c.fileAtOffset));
  return clock > 0 ? static_cast<uint64_t>(clock) + kFarReach : kFarReach;
}

std::pair<int64_t, int64_t> ClipWorldRun::offsetsBetween(int node, int64_t from, int64_t to) const {
  const auto& offsets = computers_[node]->offsets;
  int64_t lowest = INT64_MAX;
  int64_t highest = INT64_MIN;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const int64_t begins = offsets[i].first;
    const int64_t ends = i + 1 < offsets.size() ? offsets[i + 1].first : INT64_MAX;
    if (ends < from || begins > to) continue;
    lowest = std::min(lowest, offsets[i].second);
    highest = std::max(highest, offsets[i].second);
  }
  if (lowest == INT64_MAX) return {computers_[node]->offset, computers_[node]->offset};
  return {lowest, highest};
}

bool ClipWorldRun::clockStepped(int node, int64_t from, int64_t to) const {
  const auto& offsets = computers_[node]->offsets;
  return std::any_of(offsets.begin() + 1, offsets.end(),
                     [&](const auto& step) { return step.first >= from && step.first <= to; });
}

void ClipWorldRun::setOffset(int node, int64_t offset) {
  Computer& c = *computers_[node];
  c.offset = offset;
  c.offsets.emplace_back(now_, offset);
  c.maxOffset = std::max(c.maxOffset, offset);
}

void ClipWorldRun::tookOrRefused(int node, int from, uint64_t place, const std::vector<int>& carried, bool refused) {
  Computer& c = *computers_[node];
  const std::string who = clipComputerName(node);
  const std::string sender = from < 0 ? "the faulty peer" : clipComputerName(from);
  // Refused exactly beyond its clock as it read at its highest in this run,
  // moved on since, by the reach (the README says so). Between what it
  // surely read and what its clock may have read, either is right.
  if (refused && place < kPlaceLimit && place <= reach(node, true)) {
    violation("(e) " + who + " refused " + sender + "'s offer at " + placeText(place) +
              " as beyond any clock, within the reach of its clock as it read at its highest (" +
              clipOffsetText(c.readOffset) + ")");
  } else if (!refused && (place >= kPlaceLimit || place > reach(node, false))) {
    violation("(e) " + who + " took " + sender + "'s offer at " + placeText(place) +
              ", beyond the reach of its clock at its highest (" +
              clipOffsetText(std::max(c.maxOffset, c.fileAtOffset)) + ")");
  }
  if (!refused) {
    // Its sync sees the place, and learns what the sender knew.
    history_.heard(node, carried);
    c.upper = std::max(c.upper, static_cast<int64_t>(place) - now_);
    c.lower = std::max(c.lower, static_cast<int64_t>(place) - now_);
    took(node, place);
    return;
  }
  // Refused: the faulty place itself, or the sender's place that carries
  // the highest faulty place it holds and this computer does not.
  std::optional<std::size_t> lead;
  for (std::size_t i = 0; i < faultyPlaces_.size(); ++i) {
    const uint64_t p = faultyPlaces_[i];
    if (c.topTaken >= p) continue;
    const bool carries = from < 0 ? p == place
                                  : p <= place && place < kPlaceLimit && computers_[from]->topTaken >= p;
    if (carries && (!lead || p > faultyPlaces_[*lead])) lead = i;
  }
  if (!lead) return;
  const bool parts = refusedLead_[*lead].insert(node).second;
  if (tracing_ && parts) {
    trace(who + " refused " + sender + "'s place " + placeText(place) + ": it parts from those holding " +
          placeText(faultyPlaces_[*lead]));
  }
}

void ClipWorldRun::took(int node, uint64_t place) {
  Computer& c = *computers_[node];
  if (place >= kPlaceLimit || place <= c.topTaken) return;
  c.topTaken = place;
  for (std::size_t i = 0; i < faultyPlaces_.size(); ++i) {
    if (faultyPlaces_[i] <= place) refusedLead_[i].erase(node);
  }
}

bool ClipWorldRun::parted(int a, int b) const {
  for (std::size_t i = 0; i < faultyPlaces_.size(); ++i) {
    const bool aHolds = computers_[a]->topTaken >= faultyPlaces_[i];
    const bool bHolds = computers_[b]->topTaken >= faultyPlaces_[i];
    if ((aHolds && refusedLead_[i].count(b) > 0) || (bHolds && refusedLead_[i].count(a) > 0)) return true;
  }
  return false;
}

void ClipWorldRun::linkDownNow(int a, int b) {
  up_[linkIndex(a, b)] = false;
  ++epoch_[linkIndex(a, b)];
  dropMidItem_.erase({a, b});
  dropMidItem_.erase({b, a});
  activity();
  if (tracing_) trace("link " + clipComputerName(a) + "-" + clipComputerName(b) + " down (what is in flight is lost)");
  computers_[a]->sync->onPeerDisconnected(computers_[b]->id);
  computers_[b]->sync->onPeerDisconnected(computers_[a]->id);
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
  Event e;
  e.kind = Event::Kind::Deliver;
  e.node = to;
  e.from = from;
  e.epoch = epoch_[linkIndex(from, to)];
  if (message.type == core::MsgType::ClipOffer) {
    ++counts_.offers;
    // What the sender knew of the content it offers travels with the offer:
    // an item's copy events, or, offered as holding nothing shared at a
    // place, those of the content it holds that is not shared.
    const std::vector<uint8_t>* idBytes = message.getBytes(core::kClipTagId);
    if (idBytes != nullptr) {
      const auto found = byItemId_.find(std::string(idBytes->begin(), idBytes->end()));
      int content = found != byItemId_.end() ? found->second : -1;
      if (content == 0 && message.getU64(core::kClipTagSequence).value_or(0) > 0 && history_.holdsUnshared(from)) {
        content = history_.held(from);
      }
      if (content > 0) e.carried = history_.known(from, content);
    }
  } else if (message.type == core::MsgType::ClipChunk) {
    const std::vector<uint8_t>* data = message.getBytes(core::kClipTagData);
    if (data != nullptr) counts_.dataBytes += data->size();
  }
  e.message = std::move(message);
  const int64_t delay = 1 + static_cast<int64_t>(random_() % static_cast<uint64_t>(schedule_.maxDelayMs));
  int64_t& last = lastArrival_[{from + 1, to}];
  last = std::max(now_ + delay, last);
  enqueue(last, std::move(e));
}

void ClipWorldRun::noteWrite(int node, const core::ClipboardItem& item) {
  activity();
  const std::string key = idKey(core::clipboardItemId(item.mime, item.data));
  std::optional<int> content = history_.find(key);
  if (!content) {
    content = internContent(key, "an unknown item of " + std::to_string(item.data.size()) + " bytes (" + item.mime + ")",
                            {});
    violation("(b) the sync on " + clipComputerName(node) + " wrote " + history_.label(*content) + ", which nobody copied");
  }
  if (tracing_) {
    trace(clipComputerName(node) + ": the sync writes \"" + history_.label(*content) + "\" over \"" +
          history_.label(history_.held(node)) + "\"");
  }
  for (const std::string& v : history_.written(node, now_, *content)) violation(v);
  computers_[node]->clipboardSetMs = now_;
}

void ClipWorldRun::placeCopies(int node) {
  Computer& c = *computers_[node];
  // Of the copies made since the last look, only the last is on the
  // clipboard: the others no program ever saw, and they bind nobody.
  std::vector<int> unseen;
  for (std::size_t i = 0; i < c.pending.size(); ++i) {
    Pending& p = c.pending[i];
    if (p.seenMs >= 0) continue;
    p.seenMs = now_;
    if (i + 1 < c.pending.size() && !p.again) unseen.push_back(p.event);
  }
  history_.ofUnknownAge(unseen);
  if (!c.settings.enabled) return;
  for (const Pending& p : c.pending) {
    // The copy's moment is bounded by the look before and this one when the
    // clock was set between; else it is its own (or the first look's, where
    // the clipboard does not tell), placed by the clock as it reads now.
    const bool stepped = clockStepped(node, p.prevLookMs, now_);
    const bool tells = schedule_.tellsCopyTime.at(node);
    const auto [lowestOffset, highestOffset] = offsetsBetween(node, p.prevLookMs, now_);
    const int64_t lower = std::max(p.lowerAtCopy, lowestOffset) - (stepped ? kClipPollMs : 0);
    // Read anew, what it saw since may have been folded into its lead.
    // Above what its order clock held (a place seen or made, moved on, or
    // a millisecond above it), or at its clock as it read around the copy;
    // each of its places is a lead of its own from then on.
    const int64_t upper = std::max(c.upper + 1, highestOffset) +
                          (stepped || p.again ? now_ - p.copyMs : (tells ? 0 : p.seenMs - p.copyMs));
    history_.placed(p.event, lower, upper);
    c.upper = std::max(c.upper, upper);
  }
  c.pending.clear();
}

void ClipWorldRun::userCopies(int node, int content, bool shared) {
  Computer& c = *computers_[node];
  activity();
  c.sim->place(sources_.at(content));
  c.clipboardSetMs = now_;
  const int event = history_.copied(node, now_, content, shared);
  c.pending.push_back(Pending{event, now_, c.lastLookMs, c.lower, -1});
}

void ClipWorldRun::judgeStart(int n) {
  Computer& c = *computers_[n];
  if (!c.startJudgeDue || !c.settings.enabled) return;
  c.startJudgeDue = false;
  const int held = history_.held(n);
  // Copied since the start: the content found is gone unjudged.
  if (held != c.startContent || held == 0) return;
  const auto source = sources_.find(held);
  bool unreadable = source != sources_.end() && source->second.excludeMarker;
  if (source != sources_.end() && source->second.image) {
    const auto& spec = source->second.image->spec;
    unreadable = !c.settings.images || 8 + 4ull * spec.width * spec.height > c.settings.maxBytes;
  }
  if (unreadable) {
    history_.ofUnknownAge(history_.eventsOf(n, held));
    history_.foundUnreadable(n, held);
    return;
  }
  if (c.keptUsableAtStart || !schedule_.tellsCopyTime.at(n)) return;
  // Without what it kept, the item found is a copy made when the clipboard
  // says it was placed (the README says so), whoever placed it: a new copy
  // event that knows nothing; its own earlier copies that no other
  // computer held are of unknown age, as their places went with the state.
  if (tracing_) trace(clipComputerName(n) + ": finds \"" + history_.label(held) + "\" as a copy made when it was placed");
  std::vector<int> unheard;
  for (int e : history_.eventsOf(n)) {
    if (!history_.heldElsewhere(e)) unheard.push_back(e);
  }
  history_.ofUnknownAge(unheard);
  const int event = history_.copied(n, c.clipboardSetMs, held, true);
  // Placed at that moment: what the program heard since its start came
  // after it.
  history_.placedWith(event, {});
  c.pending.push_back(Pending{event, c.clipboardSetMs, c.clipboardSetMs, kNoLead, -1, true});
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
      if (!c.sync) break;  // stopped
      const uint64_t before = activities_;
      c.lastLookMs = now_;
      if (c.settings.enabled) {
        c.lastReadMs = now_;
        c.readOffset = std::max(c.readOffset, c.offset);
      }
      if (c.keptAside && c.settings.enabled) readKeptAside(event.node);
      if (c.keptRecallDue && c.settings.enabled) {
        // Its first look with sharing on reads what the last run kept: the
        // kept place, unless beyond any clock, is its lead again.
        c.keptRecallDue = false;
        if (c.keptPlace <= reach(event.node, false)) took(event.node, c.keptPlace);
      }
      judgeStart(event.node);
      c.effects = 0;
      c.sync->poll();
      placeCopies(event.node);
      if (c.dying) {
        c.dying = false;
        c.killAfter = 0;
        stop(event.node, ClipKept::AsKept, c.killDownMs);
      }
      // A poll that sent or wrote something is what happened last, not a
      // quiet poll after it.
      if (activities_ == before) ++c.pollsSinceActivity;
      break;
    }
    case Event::Kind::Start:
      start(event.node);
      break;
    case Event::Kind::Deliver: {
      --deliveriesPending_;
      const bool faulty = event.from < 0;
      const bool alive = faulty ? c.faultyOnline
                                : linkUp(event.from, event.node) && epoch_[linkIndex(event.from, event.node)] == event.epoch;
      if (!alive || !c.sync) break;
      activity();
      // An offer its sync reads: whether it refused its place as beyond any
      // clock, the window's last event says.
      const bool judged = c.settings.enabled && event.message.type == core::MsgType::ClipOffer;
      const std::string peerId = faulty ? kClipFaultyPeer : computers_[event.from]->id;
      const uint64_t refusalsBefore = judged ? c.sync->stats().rejected : 0;
      if (judged) c.readOffset = std::max(c.readOffset, c.offset);
      c.sync->onMessage(peerId, event.message);
      if (judged) {
        const core::ClipboardStats stats = c.sync->stats();
        const bool refused = stats.rejected > refusalsBefore && stats.lastEvent.rfind(kClipRefusedEvent, 0) == 0 &&
                             stats.lastPeerId == peerId;
        tookOrRefused(event.node, event.from, event.message.getU64(core::kClipTagSequence).value_or(0),
                      event.carried, refused);
      }
      if (faulty) break;
      const std::pair<int, int> link{event.from, event.node};
      if (event.message.type == core::MsgType::ClipOffer) {
        offeredSize_[link] = event.message.getU64(core::kClipTagSize).value_or(0);
      } else if (event.message.type == core::MsgType::ClipChunk && dropMidItem_.count(link) > 0) {
        const std::vector<uint8_t>* data = event.message.getBytes(core::kClipTagData);
        const uint64_t reached = event.message.getU64(core::kClipTagOffset).value_or(0) + (data ? data->size() : 0);
        if (reached < offeredSize_[link] && linkUp(event.from, event.node)) linkDownNow(event.from, event.node);
      }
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
    if (c->sync && (c->wakeDue || c->pollsSinceActivity < 2)) return false;
  }
  return true;
}

void ClipWorldRun::linkUpNow(int a, int b, bool otherFirst) {
  if (!paired(a, b) || linkUp(a, b) || !computers_[a]->sync || !computers_[b]->sync) return;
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

std::vector<std::vector<int>> ClipWorldRun::groups() const {
  // Linked through each other: over up links, among computers that share as
  // by default and hold nothing that is not shared.
  const int n = schedule_.computers;
  std::vector<bool> member(static_cast<std::size_t>(n));
  for (int m = 0; m < n; ++m) {
    member[m] = computers_[m]->sync && atDefaults(computers_[m]->settings) && !history_.holdsUnshared(m);
  }
  std::vector<int> groupOf(static_cast<std::size_t>(n), -1);
  std::vector<std::vector<int>> found;
  for (int start = 0; start < n; ++start) {
    if (!member[start] || groupOf[start] >= 0) continue;
    std::vector<int> group{start};
    groupOf[start] = static_cast<int>(found.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
      for (int m = 0; m < n; ++m) {
        if (member[m] && groupOf[m] < 0 && linkUp(group[i], m) && !parted(group[i], m)) {
          groupOf[m] = groupOf[start];
          group.push_back(m);
        }
      }
    }
    std::sort(group.begin(), group.end());
    found.push_back(std::move(group));
  }
  return found;
}

std::vector<int> ClipWorldRun::coveredByGroup(const std::vector<int>& group) const {
  const int held = history_.held(group.front());
  std::vector<int> covers;
  for (int m : group) {
    const Computer& c = *computers_[m];
    const std::vector<int> known = c.keptContent == held ? c.keptCovers : history_.known(m, held);
    covers.insert(covers.end(), known.begin(), known.end());
  }
  return covers;
}

std::optional<std::string> ClipWorldRun::placesApart(const std::vector<int>& group, bool final) const {
  const int held = history_.held(group.front());
  if (held == 0) return std::nullopt;
  // The place each keeps, where it keeps the item it holds.
  std::string places;
  std::optional<uint64_t> first;
  bool apart = false;
  for (int m : group) {
    const Computer& c = *computers_[m];
    if (c.keptContent != held) continue;
    places += " " + clipComputerName(m) + " at " + placeText(c.keptPlace);
    apart = apart || (first && *first != c.keptPlace);
    if (!first) first = c.keptPlace;
  }
  if (!apart) return std::nullopt;
  std::string names;
  for (int m : group) names += clipComputerName(m);
  return "(b) once quiet, " + names + (final ? " (every paired link up)" : " (linked)") + " hold \"" +
         history_.label(held) + "\" at different places:" + places;
}

bool ClipWorldRun::settle(bool final) {
  if (final) {
    dropMidItem_.clear();
    for (int m = 0; m < schedule_.computers; ++m) start(m);
    for (int m = 0; m < schedule_.computers; ++m) setSettings(m, clipDefaults());
    for (const auto& [a, b] : clipPairs(schedule_.computers, schedule_.topology)) linkUpNow(a, b, false);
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
  const std::vector<std::vector<int>> linked = groups();
  if (final) {
    for (const std::vector<int>& group : linked) {
      std::string names;
      for (int m : group) names += clipComputerName(m);
      counts_.groups.push_back(names);
    }
  }
  for (const std::vector<int>& group : linked) {
    std::vector<std::string> broken = history_.judgeGroup(group, final);
    if (broken.empty()) {
      if (std::optional<std::string> apart = placesApart(group, final)) broken.push_back(*apart);
    }
    for (const std::string& v : broken) violation(v);
    // Quiet, they hold one item at one place: a copy any of them makes from
    // now on goes above every copy of it that one of them knows.
    if (broken.empty()) history_.agreed(group, coveredByGroup(group));
  }
  if (!final) return true;
  // Who holds content that is not shared keeps it only while it is newer
  // than what the groups linked to it end on. Parted from every computer of
  // a group it is paired with, it is not linked to that group: it refuses
  // their places or they outrank its copies (the README: they may part).
  for (int n = 0; n < schedule_.computers; ++n) {
    if (!history_.holdsUnshared(n)) continue;
    for (const std::vector<int>& group : linked) {
      const bool next =
          std::any_of(group.begin(), group.end(), [&](int m) { return paired(n, m) && !parted(n, m); });
      if (!next) continue;
      if (const std::optional<std::string> broken = history_.judgeUnsharedHolder(n, history_.held(group.front()))) {
        violation(*broken);
      }
    }
  }
  return true;
}

void ClipWorldRun::setSettings(int node, const core::ClipboardSettings& settings) {
  Computer& c = *computers_[node];
  const core::ClipboardSettings was = c.settings;
  if (settings.enabled == was.enabled && settings.images == was.images && settings.maxBytes == was.maxBytes) return;
  activity();
  c.settings = settings;
  if (tracing_) {
    trace(clipComputerName(node) + ": sharing " + (settings.enabled ? "on" : "off") + ", images " +
          (settings.images ? "on" : "off") + ", limit " + std::to_string(settings.maxBytes));
  }
  // The content held, read again under what it accepts now, is placed again
  // by the next poll (an image refused until now counts from then).
  const bool widened = (settings.images && !was.images) || settings.maxBytes > was.maxBytes;
  const int held = history_.held(node);
  if (widened && held != 0) {
    for (int e : history_.eventsOf(node, held)) {
      c.pending.push_back(Pending{e, history_.realMs(e), c.lastLookMs, kNoLead, -1, true});
    }
  }
  if (c.sync) c.sync->setSettings(settings);
}

void ClipWorldRun::stop(int n, ClipKept kept, int64_t downMs) {
  Computer& c = *computers_[n];
  if (!c.sync) return;
  // Its links drop with the program, what is in flight to and from it is
  // lost, and they come back once it runs again.
  activity();
  if (tracing_) {
    trace(clipComputerName(n) + ": the program stops" +
          (downMs > 0 ? " for " + std::to_string(downMs) + " ms" : " and starts again"));
  }
  c.peersAtStop.clear();
  for (int m = 0; m < schedule_.computers; ++m) {
    if (m == n || !linkUp(n, m)) continue;
    c.peersAtStop.push_back(m);
    up_[linkIndex(n, m)] = false;
    ++epoch_[linkIndex(n, m)];
    computers_[m]->sync->onPeerDisconnected(c.id);
  }
  c.faultyOnline = false;
  // The same content copied again after the program's last look: the next
  // program finds what it kept and no change to tell it was copied.
  history_.unseenCopiesAgain(n, c.lastReadMs);
  c.sync.reset();
  c.keepFile.reset();
  std::error_code ignored;
  switch (kept) {
    case ClipKept::AsKept: break;
    case ClipKept::Damaged:
      std::ofstream(c.keptPath, std::ios::trunc) << "{\"format\": \"zorvane-clipb";
      c.fileAtMs.reset();
      break;
    case ClipKept::Removed:
      std::filesystem::remove(c.keptPath, ignored);
      c.fileAtMs.reset();
      break;
    case ClipKept::FarMoment: c.fileAtMs.reset(); break;  // below; a start reads no part of it
    case ClipKept::FarPlace:
      c.fileAtMs = wall(n);
      std::ofstream(c.keptPath, std::ios::trunc)
          << "{\"format\": \"zorvane-clipboard/1\", \"sequence\": \"" << (kPlaceLimit - 1) << "\", \"owner\": \""
          << clipPeerId(n) << "\", \"mark\": \"" << std::string(64, '0') << "\", \"at\": \"" << wall(n) << "\"}";
      break;
  }
  if (kept == ClipKept::FarMoment) {
    // The file as kept, but kept at a moment no clock reads.
    std::ifstream in(c.keptPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t key = text.find("\"at\"");
    const std::size_t open = key == std::string::npos ? key : text.find('"', text.find(':', key));
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close != std::string::npos) {
      text.replace(open + 1, close - open - 1, std::to_string(kPlaceLimit - 1));
      std::ofstream(c.keptPath, std::ios::trunc) << text;
    }
  }
  if (c.keptAside) {
    // Stopped before it read what it kept: the file is as that start found
    // it, and that start lost nothing.
    c.keptContent = c.keptAside->content;
    history_.keptAfterAll(n, {});
    c.keptAside.reset();
  }
  c.keptUsableAtStart = kept == ClipKept::AsKept && c.keptContent.has_value();
  if (downMs <= 0) {
    start(n);
    return;
  }
  Event e;
  e.kind = Event::Kind::Start;
  e.node = n;
  enqueue(now_ + downMs, std::move(e));
}

void ClipWorldRun::acted(int node) {
  Computer& c = *computers_[node];
  if (c.killAfter <= 0 || ++c.effects < c.killAfter) return;
  c.dying = true;
  if (tracing_) trace(clipComputerName(node) + ": its program is killed here");
}

void ClipWorldRun::killWaitingPrograms() {
  for (int n = 0; n < schedule_.computers; ++n) {
    Computer& c = *computers_[n];
    if (c.killAfter <= 0) continue;
    c.killAfter = 0;
    if (tracing_) trace(clipComputerName(n) + ": no poll made that many effects; the program stops between polls");
    stop(n, ClipKept::AsKept, c.killDownMs);
  }
}

void ClipWorldRun::start(int n) {
  Computer& c = *computers_[n];
  if (c.sync) return;
  activity();
  if (tracing_) trace(clipComputerName(n) + ": the program starts");
  // A kept place beyond any clock, its clock as it reads now or as it read
  // when it kept it (kept after the clock was set back from where it took
  // a faulty place, say), is read as if nothing were kept (the README says
  // so). The program reads it at its first look with sharing on, though,
  // by its clock as it read at its highest by then: a clock set forward
  // before that may bring it within reach. Until then it is set aside.
  const bool beyondNow = c.keptUsableAtStart && c.fileAtMs &&
                         c.keptPlace > static_cast<uint64_t>(std::max(wall(n), *c.fileAtMs)) + kFarReach;
  const bool keptUsable = c.keptUsableAtStart && !beyondNow;
  c.keptUsableAtStart = keptUsable;
  c.keptAside.reset();
  if (beyondNow) {
    KeptAside aside;
    aside.content = *c.keptContent;
    aside.startMs = now_;
    aside.fileAtMs = *c.fileAtMs;
    c.keptAside = std::move(aside);
  }
  // The same content copied again while it was stopped is found as what it
  // kept, no copy (the README says so).
  history_.unseenCopiesAgain(n, c.lastReadMs);
  // Nothing kept and a clipboard that cannot tell when: the program
  // starting anew finds its copies of unknown age, older than any copy (as
  // a first start on Windows does). Nor can it place content it reads as no
  // item (private, an image it does not take): found at start, it counts
  // as older than any copy (the README says so).
  // (Judged by its first look with sharing on: judgeStart.)
  if (!keptUsable && !schedule_.tellsCopyTime.at(n)) {
    if (c.keptAside) {
      c.keptAside->ownEvents = history_.eventsOf(n);
    } else {
      history_.ofUnknownAge(history_.eventsOf(n));
    }
  }
  if (!keptUsable) c.keptContent.reset();
  // It knows what its kept item covers, and that item's place as a lead;
  // its clock's reach counts from the clock as the new program reads it,
  // and as it read when the item was kept.
  history_.restarted(n, c.keptContent ? c.keptCovers : std::vector<int>{}, !keptUsable);
  c.lower = kNoLead;
  c.upper = kNoLead;
  c.maxOffset = c.offset;
  // The new program holds no lead until its first look reads the kept
  // place; the kept "at" counts as a reading of its clock, moved on since.
  c.topTaken = 0;
  c.keptRecallDue = c.keptContent.has_value();
  c.fileAtOffset = c.fileAtMs ? *c.fileAtMs - now_ : kNoLead;
  if (c.keptContent || c.keptAside) {
    // The kept place moves on by the time the wall clock says passed while
    // the program was stopped: a clock set since it was kept (and the
    // program stopped before it kept again) moves it by the step too, and
    // one set back by more than that time leaves it where it was.
    const int64_t place = static_cast<int64_t>(c.keptPlace);
    const int64_t wallPassed = (now_ - c.keptMs) + (c.offset - c.keptOffset);
    const int64_t lower =
        wallPassed >= 0 ? place - c.keptMs + std::min<int64_t>(0, c.offset - c.keptOffset) : place - now_;
    const int64_t upper = place - c.keptMs + std::max<int64_t>(0, c.offset - c.keptOffset);
    if (c.keptAside) {
      c.keptAside->lower = lower;
      c.keptAside->upper = upper;
    } else {
      c.lower = lower;
      c.upper = std::max(c.upper, upper);
      c.maxOffset = std::max(c.maxOffset, c.keptOffset);
    }
  }
  // A copy not placed yet is placed by the new program; where the clipboard
  // does not tell when it was made, from the program's start.
  const std::vector<int> known = c.keptContent ? c.keptCovers : std::vector<int>{};
  if (c.keptAside) c.keptAside->pending = c.pending.size();
  for (Pending& p : c.pending) {
    if (!schedule_.tellsCopyTime.at(n)) p.seenMs = now_;
    if (c.keptAside) continue;
    p.lowerAtCopy = std::min(p.lowerAtCopy, c.lower);
    history_.placedWith(p.event, known);
  }
  c.startContent = history_.held(n);
  c.startJudgeDue = true;
  makeSync(n);
  for (int m : c.peersAtStop) linkUpNow(n, m, false);
}

void ClipWorldRun::readKeptAside(int n) {
  Computer& c = *computers_[n];
  const KeptAside aside = std::move(*c.keptAside);
  c.keptAside.reset();
  // Those not placed when it started lie first: no look with sharing on
  // has placed a copy since.
  const std::span<Pending> atStart(c.pending.data(), aside.pending);
  const std::span<Pending> since(c.pending.data() + aside.pending, c.pending.size() - aside.pending);
  // Judged as at the start, by its clock as it read at its highest since
  // (the README: "its highest reading in this run").
  const int64_t clock = std::max(aside.startMs + c.readOffset, aside.fileAtMs);
  if (c.keptPlace > static_cast<uint64_t>(clock) + kFarReach) {
    if (tracing_) trace(clipComputerName(n) + ": its kept place " + placeText(c.keptPlace) + " is beyond any clock");
    history_.ofUnknownAge(aside.ownEvents);
    for (Pending& p : atStart) {
      p.lowerAtCopy = kNoLead;
      history_.placedWith(p.event, {});
    }
    return;
  }
  if (tracing_) {
    trace(clipComputerName(n) + ": its kept place " + placeText(c.keptPlace) +
          ", beyond its clock as it started, is within reach of it as it read since: the state is read as kept");
  }
  // As the start would have taken it, with what was heard and copied since.
  c.keptContent = aside.content;
  c.keptUsableAtStart = true;
  c.keptRecallDue = true;
  history_.keptAfterAll(n, c.keptCovers);
  c.lower = std::max(c.lower, aside.lower);
  c.upper = std::max(c.upper, aside.upper);
  c.maxOffset = std::max(c.maxOffset, c.keptOffset);
  for (Pending& p : atStart) {
    p.lowerAtCopy = std::min(p.lowerAtCopy, aside.lower);
    history_.placedWith(p.event, c.keptCovers);
  }
  // Copied since, they were made over the kept lead, as the start would
  // have taken it (one read anew for a setting counts from no lead).
  for (Pending& p : since) {
    if (!p.again) p.lowerAtCopy = std::max(p.lowerAtCopy, aside.lower);
  }
}

void ClipWorldRun::faultyOffer(const ClipStep& step) {
  const int n = step.node;
  const std::string label = "faulty #" + std::to_string(++faultyOffers_);
  platform::sim::SimClipboardContent source;
  source.text = platform::utf8ToUtf16(label);
  const int content = internContent(idKey(clipTextId(label)), label, source);
  activity();
  const uint64_t clock = static_cast<uint64_t>(wall(n));
  uint64_t lowestReach = UINT64_MAX;
  uint64_t highestReach = 0;
  for (const auto& c : computers_) {
    const uint64_t reach = static_cast<uint64_t>(now_ + c->maxOffset) + kFarReach;
    lowestReach = std::min(lowestReach, reach);
    highestReach = std::max(highestReach, reach);
  }
  const uint64_t day = static_cast<uint64_t>(kClipDayMs);
  uint64_t place = 0;
  switch (static_cast<ClipFarPlace>(step.mode % kClipFarPlaces)) {
    case ClipFarPlace::Top63: place = uint64_t{1} << 63; break;
    case ClipFarPlace::Max: place = UINT64_MAX; break;
    case ClipFarPlace::TenDays: place = clock + 10 * day; break;
    case ClipFarPlace::AlmostDay: place = clock + day - static_cast<uint64_t>(kClipMinuteMs); break;
    case ClipFarPlace::JustOverDay: place = clock + day + static_cast<uint64_t>(kClipMinuteMs); break;
    case ClipFarPlace::LimitLess1: place = kPlaceLimit - 1; break;
    case ClipFarPlace::LimitLess2: place = kPlaceLimit - 2; break;
    case ClipFarPlace::LimitLessSecond: place = kPlaceLimit - 1000; break;
    case ClipFarPlace::LimitLessSome: place = kPlaceLimit - 1 - (static_cast<uint64_t>(step.ms) & 0xFFFFFF); break;
    case ClipFarPlace::Any: place = static_cast<uint64_t>(step.ms); break;
    case ClipFarPlace::WithinReach: place = lowestReach - 40 * 365 * day; break;
    case ClipFarPlace::BeyondReach: place = highestReach + 10 * day; break;
    case ClipFarPlace::Pow52: place = kFarReach; break;
    case ClipFarPlace::YearAhead: place = clock + 365 * day; break;
    case ClipFarPlace::YearBehind: place = clock - 365 * day; break;
    case ClipFarPlace::ItsClock: place = clock; break;
  }
  // A lead to whoever takes it; where some refuse it, they may part from
  // them (the README says so): tookOrRefused judges it as it arrives.
  if (place < kPlaceLimit) {
    faultyPlaces_.push_back(place);
    refusedLead_.emplace_back();
  }
  const int event = history_.copied(-1, now_, content);
  history_.placed(event, kNoLead, place < kPlaceLimit ? static_cast<int64_t>(place) - now_ : kNoLead);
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
  // are with each other, and offers each the same item at one place.
  for (int m = 0; m < static_cast<int>(computers_.size()); ++m) {
    Computer& c = *computers_[m];
    if (!c.sync) continue;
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
      e.carried = {event};
      enqueue(last, std::move(e));
    }
  }
}

void ClipWorldRun::play(const ClipStep& step) {
  const int n = step.node;
  switch (step.kind) {
    case ClipStep::Kind::Advance:
      runUntil(now_ + step.ms);
      break;
    case ClipStep::Kind::Copy: {
      const std::string label = "copy #" + std::to_string(++copies_) + " on " + clipComputerName(n);
      std::string text = label;
      if (step.size > text.size()) {
        text += ' ';
        while (text.size() < step.size) text += static_cast<char>('a' + text.size() % 26);
      }
      platform::sim::SimClipboardContent source;
      source.text = platform::utf8ToUtf16(text);
      const int content = internContent(idKey(clipTextId(text)), label, source);
      if (tracing_) {
        trace(clipComputerName(n) + ": the user copies \"" + label + "\" (" + std::to_string(text.size()) +
              " bytes; its clock " + clipOffsetText(computers_[n]->offset) + ")");
      }
      ++counts_.copies;
      counts_.copiedBytes += text.size();
      copyContent_.push_back(content);
      userCopies(n, content, true);
      break;
    }
    case ClipStep::Kind::CopyImage: {
      const int serial = ++copies_;
      const std::string label = "copy #" + std::to_string(serial) + " on " + clipComputerName(n) + " (an image)";
      const uint32_t side = step.size > 0 ? 128 : 4;
      platform::sim::SimClipboardContent source;
      const uint8_t shade = static_cast<uint8_t>(serial);
      source.image = platform::ClipImage{bgra32(side, side), repeatPixel({shade, static_cast<uint8_t>(serial >> 8), 7, 255},
                                                                         uint64_t{side} * side)};
      // Its id as the backend reads it.
      auto probe = std::make_shared<platform::sim::SimClipboard>();
      probe->place(source);
      const std::optional<core::ClipboardItem> item = platform::sim::makeSimClipboard(probe)->read(true, UINT32_MAX);
      copyContent_.push_back(-1);
      if (!item) break;
      const int content = internContent(idKey(core::clipboardItemId(item->mime, item->data)), label, source);
      if (tracing_) trace(clipComputerName(n) + ": the user copies \"" + label + "\"");
      ++counts_.copies;
      counts_.copiedBytes += item->data.size();
      copyContent_.back() = content;
      userCopies(n, content, true);
      break;
    }
    case ClipStep::Kind::CopyPrivate: {
      const std::string label = "copy #" + std::to_string(++copies_) + " on " + clipComputerName(n) + " (private)";
      platform::sim::SimClipboardContent source;
      source.text = platform::utf8ToUtf16(label);
      source.excludeMarker = true;
      const int content = internContent("private: " + label, label, source);
      copyContent_.push_back(content);
      if (tracing_) trace(clipComputerName(n) + ": the user copies \"" + label + "\", marked private");
      userCopies(n, content, false);
      break;
    }
    case ClipStep::Kind::Recopy: {
      const int content = history_.held(n);
      if (content == 0 || sources_.find(content) == sources_.end()) {
        if (tracing_) trace(clipComputerName(n) + ": nothing to copy again");
        break;
      }
      if (tracing_) trace(clipComputerName(n) + ": the user copies \"" + history_.label(content) + "\" again");
      userCopies(n, content, !history_.holdsUnshared(n));
      break;
    }
    case ClipStep::Kind::LinkDown: {
      const int o = step.other;
      if (!linkUp(n, o) || !computers_[n]->sync || !computers_[o]->sync) break;
      linkDownNow(n, o);
      break;
    }
    case ClipStep::Kind::LinkDownMidItem:
      if (!paired(n, step.other)) break;
      if (tracing_) {
        trace("link " + clipComputerName(n) + "-" + clipComputerName(step.other) + " to drop once part of an item " +
              clipComputerName(n) + " sends has reached " + clipComputerName(step.other));
      }
      dropMidItem_.insert({n, step.other});
      break;
    case ClipStep::Kind::LinkUp:
      linkUpNow(n, step.other, step.first != 0);
      break;
    case ClipStep::Kind::LinkReplace: {
      const int o = step.other;
      if (!linkUp(n, o) || !computers_[n]->sync || !computers_[o]->sync) break;
      ++epoch_[linkIndex(n, o)];
      lastArrival_.erase({n + 1, o});
      lastArrival_.erase({o + 1, n});
      activity();
      if (tracing_) trace("link " + clipComputerName(n) + "-" + clipComputerName(o) + " replaced (what is in flight is lost)");
      computers_[n]->sync->onPeerConnected(computers_[o]->id);
      computers_[o]->sync->onPeerConnected(computers_[n]->id);
      break;
    }
    case ClipStep::Kind::Restart:
      if (step.first > 0 && step.mode % kClipKeptModes == 0 && computers_[n]->sync) {
        if (tracing_) {
          trace(clipComputerName(n) + ": its program is to be killed after " + std::to_string(step.first) +
                " of its effects in a poll");
        }
        computers_[n]->killAfter = step.first;
        computers_[n]->killDownMs = step.ms;
        break;
      }
      stop(n, static_cast<ClipKept>(step.mode % kClipKeptModes), step.ms);
      break;
    case ClipStep::Kind::ClockStep:
      activity();
      setOffset(n, step.ms);
      if (tracing_) trace(clipComputerName(n) + ": its clock is set to real time " + clipOffsetText(step.ms));
      break;
    case ClipStep::Kind::FaultyOffer:
      faultyOffer(step);
      break;
    case ClipStep::Kind::SyncOff:
    case ClipStep::Kind::SyncOn: {
      core::ClipboardSettings s = computers_[n]->settings;
      s.enabled = step.kind == ClipStep::Kind::SyncOn;
      setSettings(n, s);
      break;
    }
    case ClipStep::Kind::Images: {
      core::ClipboardSettings s = computers_[n]->settings;
      s.images = step.mode != 0;
      setSettings(n, s);
      break;
    }
    case ClipStep::Kind::Limit: {
      core::ClipboardSettings s = computers_[n]->settings;
      s.maxBytes = step.mode != 0 ? kClipSmallLimit : clipDefaults().maxBytes;
      setSettings(n, s);
      break;
    }
    case ClipStep::Kind::Focus:
      if (!linkUp(n, step.other)) break;
      activity();
      if (tracing_) trace("the keyboard moves from " + clipComputerName(n) + " to " + clipComputerName(step.other));
      computers_[n]->sync->pushTo(computers_[step.other]->id);
      break;
    case ClipStep::Kind::Settle:
      settle(false);
      break;
    case ClipStep::Kind::Expect: {
      if (!settle(false)) break;
      const std::size_t serial = static_cast<std::size_t>(step.serial);
      if (serial < 1 || serial > copyContent_.size() || copyContent_[serial - 1] < 0) {
        violation("the case expects copy #" + std::to_string(step.serial) + ", which was not made");
        break;
      }
      const int content = copyContent_[serial - 1];
      for (int m = 0; m < schedule_.computers; ++m) {
        if ((step.mask & (1u << m)) == 0 || history_.held(m) == content) continue;
        violation("expected " + clipComputerName(m) + " to hold \"" + history_.label(content) +
                  "\" once quiet; it holds \"" + history_.label(history_.held(m)) + "\"");
      }
      break;
    }
  }
}

ClipOutcome ClipWorldRun::run() {
  if (scratch_.path().empty()) violation("no folder for the computers' data (a world needs a writable temporary folder)");
  for (std::size_t i = 0; i < schedule_.steps.size(); ++i) {
    stepNow_ = "step " + std::to_string(i) + ": " + describe(schedule_.steps[i]);
    if (tracing_) trace("-- " + stepNow_);
    if (schedule_.steps[i].kind != ClipStep::Kind::Advance) killWaitingPrograms();
    play(schedule_.steps[i]);
  }
  stepNow_ = "settling after the last step, every setting back and every paired link up";
  if (tracing_) trace("-- " + stepNow_);
  killWaitingPrograms();
  settle(true);
  ClipOutcome out = counts_;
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
  report << "; linked through each other:";
  for (const std::string& group : out.groups) report << " " << group;
  report << "\ntrace (times from the start in s"
         << (traceDropped_ > 0 ? ", the first " + std::to_string(traceDropped_) + " lines left out" : "") << "):\n";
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
