#pragma once
// The computers this one has paired with, kept in peers.json in the data
// folder. A record is trusted by its public key; its peer id is always
// derived from that key, never taken from the file or the caller.
//
// Every change is written at once, and a change that could not be written
// is undone, except a removal: a removed computer stays out of the store (so
// it is refused) and the removal is written by the next save that succeeds.
//
// A peers.json that cannot be parsed, or whose format this version cannot
// read, loads as an empty store and is copied aside (keepDamagedCopy:
// peers.json.corrupt, or -2, -3, ... beside an earlier copy) by
// keepDamagedFile, or else by the first save before it replaces the file, so
// the pairings in it can still be recovered by hand. One that is there but
// cannot be read at all (no access, larger than 16 MB) is moved aside under
// the same names, since it cannot be copied. When neither can be done, no
// save replaces the file until it can.
//
// No lock: loaded before the network thread runs, then used only there.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zorvane/core/crypto.h"
#include "zorvane/core/result.h"

namespace zorvane::core {

struct PeerRecord {
  std::string peerId;       // 32 lower-case hex characters, from publicKey
  std::string name;         // the peer's display name
  PublicKey publicKey{};    // X25519 static public key
  std::string lastAddress;  // "host:port", or empty
  int64_t pairedAtMs = 0;   // wall clock, ms since the Unix epoch
  bool operator==(const PeerRecord&) const = default;
};

class PeerStore {
 public:
  explicit PeerStore(std::filesystem::path dataDir);

  // Succeeds with an empty store when the file does not exist. Fails with
  // "peers.json is corrupt" (and an empty store) when it is not a JSON object
  // with a "peers" array (text that is not JSON at all adds ": <reason> at
  // line <l>, column <c>"); with "peers.json has a format this version of
  // Zorvane cannot read: <format>" when its "format" is other than
  // "zorvane-peers/1" (a file without one loads); with "peers.json cannot be
  // read: <reason>" when it is there but cannot be read. Each such file is
  // kept aside as described above. Unusable records are dropped.
  [[nodiscard]] Status load();
  // Writes every record. Fails with "could not write <path>: <reason>", or
  // with why the file the load refused could not be kept aside first
  // ("could not keep a copy of <path>: <reason>, so it is not replaced").
  [[nodiscard]] Status save();

  // Sets record.peerId from its key, replaces the first record with that id
  // in place or appends, then saves. When the save fails the store is as it
  // was: a pairing counts only once it is on disk.
  [[nodiscard]] Status upsert(PeerRecord record);
  // Fails with "no paired peer <peerId>" when there is no such record, else
  // as save. The record is gone from the store even when the save fails: the
  // removal is then listed by unsavedRemovals until a save succeeds.
  [[nodiscard]] Status remove(std::string_view peerId);
  // Save only when something changed; success when nothing had to change.
  // A failed save leaves the record as it was.
  [[nodiscard]] Status setLastAddress(std::string_view peerId, const std::string& address);
  [[nodiscard]] Status setName(std::string_view peerId, const std::string& name);  // empty name: ignored

  // The records removed since the last save that succeeded, as they were,
  // oldest first: they are refused, but peers.json still holds them.
  const std::vector<PeerRecord>& unsavedRemovals() const { return unsavedRemovals_; }

  // Pointers stay valid until the next change to the store.
  const PeerRecord* findById(std::string_view peerId) const;
  const PeerRecord* findByPublicKey(const uint8_t key[32]) const;
  std::vector<PeerRecord> list() const;

  std::filesystem::path filePath() const;
  // After a load that refused the file: copies it aside now (moves it, when
  // it could not be read) and says where (the agent does this at start, to
  // tell the user). A program that only reads the store (the receiver) never
  // calls it.
  [[nodiscard]] Result<std::filesystem::path> keepDamagedFile();

 private:
  enum class Refused { None, Damaged, Unreadable };
  // Keeps the file the load refused aside, when it is still there.
  Result<std::filesystem::path> keepRefusedFile();
  Status saveRecords();

  std::filesystem::path dataDir_;
  std::vector<PeerRecord> records_;
  std::vector<PeerRecord> unsavedRemovals_;
  // The loaded file was refused and has not been kept aside yet.
  Refused refused_ = Refused::None;
};

}  // namespace zorvane::core
