/*
 * Keeps the clipboard sync's held item in a JSON file between runs, with the item stored only as a
 * keyed digest of its id so the file can be matched against the item found at start but not read
 * back. The constructor derives the key from the identity's private key and then loads the file.
 * `load` fills `held_` only when every required field checks out. `recall` compares the mark of
 * the item found now with the stored marks. `keep` writes the file first and updates `held_` only
 * once the write succeeds, so `held_` always matches what the file says.
 */
#include "core/src/clipboard/clipboard_keep.h"

#include <sodium.h>

#include <charconv>
#include <utility>

#include "core/src/json/json_members.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

constexpr const char* kFormat = "zorvane-clipboard/1";
// The key's purpose, as libsodium's key derivation names one: 8 bytes.
constexpr char kKeyContext[crypto_kdf_CONTEXTBYTES + 1] = "zvclipbd";

// Accepts only a whole, unsigned decimal that fits in 64 bits: "12x" fails because parsing stops
// before the end, "-1" and " 1" fail outright, and an overflowing value returns an error, so all
// of these give nothing.
std::optional<uint64_t> decimal(const std::string& text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// Exactly 32 characters, lowercase hex only: an id written with "A" through "F" counts as damaged.
bool isPeerId(const std::string& text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

ClipboardKeepFile::ClipboardKeepFile(std::filesystem::path path, const Keypair& identity) : path_(std::move(path)) {
  cryptoInit();
  static_assert(crypto_kdf_KEYBYTES == kKeyBytes);
  // Subkey 1 under this context: a file written under another identity yields different marks, so
  // its item never reads as the same one.
  crypto_kdf_derive_from_key(key_.data(), key_.size(), 1, kKeyContext, identity.privateKey.data());
  load();
}

// The derived key could turn a guessed id into a matching mark, so it does not outlive the object.
ClipboardKeepFile::~ClipboardKeepFile() { secureWipe(key_.data(), key_.size()); }

ClipboardItemId ClipboardKeepFile::markOf(const ClipboardItemId& id) const {
  ClipboardItemId mark{};
  crypto_generichash(mark.data(), mark.size(), id.data(), id.size(), key_.data(), key_.size());
  return mark;
}

void ClipboardKeepFile::load() {
  const std::string name = pathToUtf8(path_);
  const auto notKept = [&name](const std::string& why) {
    log(LogLevel::Warn, "clipboard",
        "clipboard state " + name + " " + why + ": the item on the clipboard at start counts as older than any copy");
  };
  const Result<std::optional<std::string>> text = readStoredFile(path_);
  if (!text) return notKept("cannot be read");
  // A read that succeeded but returned nothing is a missing file, the first run: nothing is held
  // and nothing is logged.
  if (!*text) return;
  const std::optional<json::Value> root = json::parse(**text, nullptr);
  if (!root || root->kind() != json::ValueKind::Object) return notKept("is damaged");
  const json::Value* format = root->find("format");
  if (format == nullptr || format->kind() != json::ValueKind::String || format->stringValue() != kFormat) {
    return notKept("has a format this version of Zorvane cannot read");
  }
  std::string sequence, owner, mark, at;
  json::readString(*root, "sequence", sequence);
  json::readString(*root, "owner", owner);
  json::readString(*root, "mark", mark);
  json::readString(*root, "at", at);
  const std::optional<uint64_t> number = decimal(sequence);
  const std::optional<std::vector<uint8_t>> markBytes = hexDecode(mark);
  // Place, owner and a mark of exactly `kDigestBytes` are all required; any one missing leaves
  // `held_` empty.
  if (!number || !isPeerId(owner) || !markBytes || markBytes->size() != kDigestBytes) return notKept("is damaged");
  Held held;
  held.sequence = *number;
  held.owner = std::move(owner);
  // A moment that does not read as one is not known; the rest still holds.
  if (const std::optional<uint64_t> moment = decimal(at); moment && *moment <= static_cast<uint64_t>(INT64_MAX)) {
    held.atMs = static_cast<int64_t>(*moment);
  }
  std::copy(markBytes->begin(), markBytes->end(), held.mark.begin());
  std::string shownSequence, shownOwner, shownMark;
  json::readString(*root, "shown_sequence", shownSequence);
  json::readString(*root, "shown_owner", shownOwner);
  json::readString(*root, "shown_mark", shownMark);
  const std::optional<uint64_t> shownNumber = decimal(shownSequence);
  const std::optional<std::vector<uint8_t>> shownBytes = hexDecode(shownMark);
  // The shown fields count only all together; when they fail, the held item is still taken without
  // them.
  if (shownNumber && isPeerId(shownOwner) && shownBytes && shownBytes->size() == kDigestBytes) {
    Held::Shown shown{*shownNumber, std::move(shownOwner), {}};
    std::copy(shownBytes->begin(), shownBytes->end(), shown.mark.begin());
    held.shown = std::move(shown);
  }
  held_ = std::move(held);
}

std::optional<ClipboardKept> ClipboardKeepFile::recall(const std::optional<ClipboardItemId>& found) const {
  if (!held_) return std::nullopt;
  ClipboardKept kept;
  kept.sequence = held_->sequence;
  kept.owner = held_->owner;
  // With no item found, `sameItem` is false and no shown item is reported.
  kept.sameItem = found && markOf(*found) == held_->mark;
  kept.keptAtMs = held_->atMs;
  if (found && held_->shown && markOf(*found) == held_->shown->mark) {
    kept.shown = ClipboardShown{*found, held_->shown->sequence, held_->shown->owner};
  }
  return kept;
}

bool ClipboardKeepFile::keep(const ClipboardItemId& id, uint64_t sequence, const std::string& owner, int64_t atMs,
                             const std::optional<ClipboardShown>& shown) {
  Held held;
  held.sequence = sequence;
  held.owner = owner;
  held.mark = markOf(id);
  // A non-positive moment is stored as 0, and the "at" field is then left out, so a reload reads
  // it as not known.
  held.atMs = atMs > 0 ? atMs : 0;
  if (shown) held.shown = Held::Shown{shown->sequence, shown->owner, markOf(shown->id)};
  json::Value root = json::Value::object();
  root.set("format", kFormat);
  root.set("sequence", std::to_string(sequence));
  root.set("owner", owner);
  root.set("mark", hexEncode(held.mark));
  if (held.atMs > 0) root.set("at", std::to_string(held.atMs));
  if (held.shown) {
    root.set("shown_sequence", std::to_string(held.shown->sequence));
    root.set("shown_owner", held.shown->owner);
    root.set("shown_mark", hexEncode(held.shown->mark));
  }
  if (const Status saved = writeFileAtomic(path_, root.dump(true), true); !saved) {
    // The file as it stands names an item held before this one: read at the
    // next start, it would make this item count as copied while the program
    // was not running, ahead of newer copies. Without it the item found then
    // only counts as of unknown age.
    std::error_code ignored;
    const bool removed = std::filesystem::remove(path_, ignored);
    // The warning repeats only when the error text changes; a success clears `saveError_`, so the
    // same error is logged again after it.
    if (saved.error() != saveError_) {
      saveError_ = saved.error();
      log(LogLevel::Warn, "clipboard",
          "clipboard state not kept: " + saved.error() + (removed ? " (the earlier state was removed)" : ""));
    }
    return false;
  }
  saveError_.clear();
  // Set only after a successful write: after a failed one, `recall` still reports the previous
  // item even where the file was removed.
  held_ = std::move(held);
  return true;
}

}  // namespace zorvane::core
