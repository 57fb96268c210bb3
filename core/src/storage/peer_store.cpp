/*
 * Keeps the paired peers in memory and mirrors them to peers.json. load fills records_ from the
 * file. When the file cannot be read, holds no peers array, or names an unknown format, load marks
 * it refused instead. save then keeps that refused file aside before writing over it: moved if
 * unreadable, copied if damaged. upsert, remove, setLastAddress and setName each edit records_ and
 * save at once. The other three put the old state back when the save fails, while remove keeps the
 * peer gone and notes it in unsavedRemovals_.
 */
#include "zorvane/core/peer_store.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "core/src/json/json_members.h"
#include "core/src/json/json_numbers.h"
#include "core/src/json/parse_position.h"
#include "core/src/storage/stored_files.h"
#include "core/src/text/peer_name.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"
#include "zorvane/core/json_value.h"

namespace zorvane::core {
namespace {

using json::Value;
using json::ValueKind;

// Yields nothing when public_key is absent or is not hex of exactly kKeyBytes bytes, and load then
// drops that entry instead of failing. A paired_at_ms that is not a whole number reads as 0.
std::optional<PeerRecord> recordFromJson(const Value& element) {
  const Value* keyText = element.find("public_key");
  if (keyText == nullptr) return std::nullopt;
  std::optional<std::vector<uint8_t>> key = hexDecode(keyText->asString(""));
  if (!key || key->size() != kKeyBytes) return std::nullopt;
  PeerRecord record;
  std::copy(key->begin(), key->end(), record.publicKey.begin());
  record.peerId = peerIdFromPublicKey(record.publicKey.data());  // "id" is not trusted
  // Names stored before they were bounded on receipt load as they would
  // arrive now.
  if (const Value* v = element.find("name")) record.name = cleanPeerName(v->asString(""));
  if (const Value* v = element.find("last_address")) record.lastAddress = v->asString("");
  record.pairedAtMs = wholeNumber(element.find("paired_at_ms")).value_or(0);
  return record;
}

}  // namespace

PeerStore::PeerStore(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}

std::filesystem::path PeerStore::filePath() const { return storedFilePath(dataDir_, StoredFile::Peers); }

// Every call starts from an empty store with nothing refused, so a failed load leaves no records
// behind.
Status PeerStore::load() {
  records_.clear();
  unsavedRemovals_.clear();
  refused_ = Refused::None;
  Result<std::optional<std::string>> text = readStoredFile(filePath());
  if (!text) {
    // Never written over unread: the pairings in it are kept aside first.
    refused_ = Refused::Unreadable;
    return fail("peers.json cannot be read: " + text.error());
  }
  // An empty optional from readStoredFile loads as an empty store that is not refused.
  if (!*text) return success();

  json::ParseError parseError;
  std::optional<Value> root = json::parse(**text, &parseError);
  const Value* peers = root ? root->find("peers") : nullptr;
  // Valid JSON without a peers array also counts as damaged, but it has no parse position to
  // report.
  if (peers == nullptr || peers->kind() != ValueKind::Array) {
    refused_ = Refused::Damaged;
    // Where the text stops being JSON, for whoever opens the file.
    if (!root) {
      return fail("peers.json is corrupt: " + parseError.message + " at " + json::parsePosition(**text, parseError));
    }
    return fail("peers.json is corrupt");
  }
  if (std::optional<std::string> format = json::unknownFormat(*root, "zorvane-peers/1")) {
    // Kept aside like a damaged file: a save would write this version's
    // format over pairings it may not have read in full.
    refused_ = Refused::Damaged;
    return fail("peers.json has a format this version of Zorvane cannot read: " + *format);
  }
  // Entries recordFromJson rejects are skipped, so the next save leaves them out of the file.
  for (const Value& element : peers->asArray()) {
    if (std::optional<PeerRecord> record = recordFromJson(element)) {
      records_.push_back(std::move(*record));
    }
  }
  return success();
}

// refused_ is cleared only when keeping worked, so a failed attempt is tried again on the next
// save.
Result<std::filesystem::path> PeerStore::keepRefusedFile() {
  const std::filesystem::path path = filePath();
  Result<std::filesystem::path> kept =
      refused_ == Refused::Unreadable ? moveUnreadableAside(path) : keepDamagedCopy(path);
  if (kept) refused_ = Refused::None;
  return kept;
}

Status PeerStore::save() {
  std::error_code ec;
  // An error while checking existence counts as present, so the file is kept aside unless it is
  // surely gone.
  if (refused_ != Refused::None && (std::filesystem::exists(filePath(), ec) || ec)) {
    // The refused file may still hold pairings someone can mend by hand;
    // replacing it before it is kept aside would lose them for good.
    if (Result<std::filesystem::path> kept = keepRefusedFile(); !kept) {
      return fail(kept.error() + ", so it is not replaced");
    }
  }
  // By here no refused file remains on disk, so the flag can drop before writing.
  refused_ = Refused::None;
  Status saved = saveRecords();
  if (saved) unsavedRemovals_.clear();
  return saved;
}

Status PeerStore::saveRecords() {
  Value list = Value::array();
  for (const PeerRecord& r : records_) {
    Value entry = Value::object();
    entry.set("id", r.peerId);
    entry.set("name", r.name);
    entry.set("public_key", hexEncode(r.publicKey));
    entry.set("last_address", r.lastAddress);
    entry.set("paired_at_ms", r.pairedAtMs);
    list.append(std::move(entry));
  }
  Value root = Value::object();
  root.set("format", "zorvane-peers/1");
  root.set("peers", std::move(list));
  // Written owner-only, with the format tag that load checks. The id written here is ignored on
  // load.
  return writeFileAtomic(filePath(), root.dump(true), true);
}

Result<std::filesystem::path> PeerStore::keepDamagedFile() {
  // After a successful save or keep, the flag is None and this fails.
  if (refused_ == Refused::None) return fail("peers.json was not refused when it was loaded");
  return keepRefusedFile();
}

Status PeerStore::upsert(PeerRecord record) {
  // The id always follows from the key, so an incoming id has no effect on which record is
  // matched.
  record.peerId = peerIdFromPublicKey(record.publicKey.data());
  // Trust changes only once it is on disk: a failed save puts the store back.
  std::vector<PeerRecord> before = records_;
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const PeerRecord& r) { return r.peerId == record.peerId; });
  if (it != records_.end()) {
    *it = std::move(record);
  } else {
    records_.push_back(std::move(record));
  }
  Status saved = save();
  // Restoring the whole copy undoes an update and an insert alike.
  if (!saved) records_ = std::move(before);
  return saved;
}

Status PeerStore::remove(std::string_view peerId) {
  auto it = std::find_if(records_.begin(), records_.end(), [&](const PeerRecord& r) { return r.peerId == peerId; });
  if (it == records_.end()) return fail("no paired peer " + std::string(peerId));
  // Gone from memory whatever the save does: a computer the user forgot is
  // refused from now on, even while the file still lists it.
  std::vector<PeerRecord> removed;
  // Every record with that id is gathered from the first match on, duplicates included, so each
  // can be noted if the save fails.
  for (auto r = it; r != records_.end(); ++r) {
    if (r->peerId == peerId) removed.push_back(*r);
  }
  std::erase_if(records_, [&](const PeerRecord& r) { return r.peerId == peerId; });
  Status saved = save();
  // These peers stay out of records_; the list remembers that the file may still name them until a
  // later save succeeds.
  if (!saved) unsavedRemovals_.insert(unsavedRemovals_.end(), removed.begin(), removed.end());
  return saved;
}

Status PeerStore::setLastAddress(std::string_view peerId, const std::string& address) {
  // Only a record whose address differs matches, so setting the same address twice saves once.
  auto it = std::find_if(records_.begin(), records_.end(), [&](const PeerRecord& r) {
    return r.peerId == peerId && r.lastAddress != address;
  });
  // An unknown peer also returns success here, unlike remove.
  if (it == records_.end()) return success();
  const std::size_t at = static_cast<std::size_t>(it - records_.begin());
  std::string before = std::exchange(it->lastAddress, address);
  Status saved = save();
  if (!saved) records_[at].lastAddress = std::move(before);
  return saved;
}

Status PeerStore::setName(std::string_view peerId, const std::string& name) {
  // An empty name never overwrites a stored one.
  if (name.empty()) return success();
  auto it = std::find_if(records_.begin(), records_.end(), [&](const PeerRecord& r) {
    return r.peerId == peerId && r.name != name;
  });
  if (it == records_.end()) return success();
  const std::size_t at = static_cast<std::size_t>(it - records_.begin());
  std::string before = std::exchange(it->name, name);
  Status saved = save();
  if (!saved) records_[at].name = std::move(before);
  return saved;
}

const PeerRecord* PeerStore::findById(std::string_view peerId) const {
  for (const PeerRecord& r : records_) {
    if (r.peerId == peerId) return &r;
  }
  return nullptr;
}

const PeerRecord* PeerStore::findByPublicKey(const uint8_t key[32]) const {
  for (const PeerRecord& r : records_) {
    if (std::memcmp(r.publicKey.data(), key, kKeyBytes) == 0) return &r;
  }
  return nullptr;
}

// Returns a copy, which stays valid across later changes to the store.
std::vector<PeerRecord> PeerStore::list() const { return records_; }

}  // namespace zorvane::core
