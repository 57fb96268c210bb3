/*
 * Encodes and decodes protocol messages: a type byte and a big-endian 32-bit id, then fields, each
 * a big-endian 16-bit tag, a 32-bit length and that many value bytes. decodeInto reuses a record's
 * field slots and value buffers across calls and trims them once they hold too much. The setters
 * and getters find fields by tag, with the first match winning, and store integers as eight
 * big-endian bytes. Helpers also name each message type and tell which types are priority.
 */
#include "zorvane/core/message.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zorvane::core {
namespace {

void putBe16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}

void putBe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint16_t readBe16(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }

uint32_t readBe32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

// Enough for every message of the protocol's small types (Key, Pointer, Hello)
// without growing; large messages grow as usual.
constexpr std::size_t kReservedFields = 8;

}  // namespace

std::vector<uint8_t> Message::encode() const {
  std::vector<uint8_t> out;
  encodeInto(out);
  return out;
}

// This must match exactly what encodeInto writes, because encodeInto sizes its output from it.
std::size_t Message::encodedSize() const {
  std::size_t size = kHeaderSize;
  for (const auto& f : fields) size += kFieldHeaderSize + f.value.size();
  return size;
}

void Message::encodeInto(std::vector<uint8_t>& out) const {
  // One allocation at most, then plain writes into it.
  out.resize(encodedSize());
  // Whatever `out` held before is overwritten, since it was just resized to the exact size.
  uint8_t* p = out.data();
  p[0] = static_cast<uint8_t>(type);
  putBe32(p + 1, id);
  p += kHeaderSize;
  for (const auto& f : fields) {
    putBe16(p, f.tag);
    // Values are bounded by the frame (64 KiB), far below the 32-bit length.
    putBe32(p + 2, static_cast<uint32_t>(f.value.size()));
    p += kFieldHeaderSize;
    // The copy is skipped for an empty value, whose data() may be null.
    if (!f.value.empty()) std::memcpy(p, f.value.data(), f.value.size());
    p += f.value.size();
  }
}

std::optional<Message> Message::decode(std::span<const uint8_t> bytes) {
  std::optional<Message> result(std::in_place);
  if (bytes.size() >= kHeaderSize) {
    // Reserves no more slots than the input has room for field headers, and never more than
    // kReservedFields.
    result->fields.reserve(std::min(kReservedFields, (bytes.size() - kHeaderSize) / kFieldHeaderSize));
  }
  if (!decodeInto(bytes, *result)) return std::nullopt;
  return result;
}

bool Message::decodeInto(std::span<const uint8_t> bytes, Message& out) {
  // On refusal, `out` becomes an Error message with id 0 and no fields, so no half-decoded record
  // is left behind.
  auto refuse = [&out] {
    out.type = MsgType::Error;
    out.id = 0;
    out.fields.clear();
    return false;
  };
  if (bytes.size() < kHeaderSize) return refuse();
  out.type = static_cast<MsgType>(bytes[0]);
  out.id = readBe32(bytes.data() + 1);

  std::size_t count = 0;
  std::size_t pos = kHeaderSize;
  // Fields run to the end of the bytes with no count, so a tail shorter than a field header is
  // refused.
  while (pos < bytes.size()) {
    std::size_t remaining = bytes.size() - pos;
    if (remaining < kFieldHeaderSize) return refuse();
    const uint8_t* h = bytes.data() + pos;
    const uint16_t tag = readBe16(h);
    const uint32_t length = readBe32(h + 2);
    pos += kFieldHeaderSize;
    remaining -= kFieldHeaderSize;
    // The length is checked against the bytes that remain, so a value cannot run past the input.
    if (length > remaining) return refuse();
    const uint8_t* v = bytes.data() + pos;
    // Existing slots are overwritten in place and keep their value buffers; fields beyond them are
    // appended.
    if (count < out.fields.size()) {
      out.fields[count].tag = tag;
      out.fields[count].value.assign(v, v + length);
    } else {
      out.fields.push_back(MessageField{tag, std::vector<uint8_t>(v, v + length)});
    }
    ++count;
    pos += length;
  }
  // Drops any slots left over from a longer earlier message.
  out.fields.resize(count);

  // A field slot keeps the largest value it ever held, so a sender varying
  // its field layout could otherwise make a reused record grow without end.
  std::size_t retained = out.fields.capacity() * sizeof(MessageField);
  for (const MessageField& f : out.fields) retained += f.value.capacity();
  // Both the slot array's capacity and every value buffer's capacity count. Above
  // kMaxRetainedBytes, all of them are shrunk to their current sizes.
  if (retained > kMaxRetainedBytes) {
    for (MessageField& f : out.fields) f.value.shrink_to_fit();
    out.fields.shrink_to_fit();
  }
  return true;
}

// Returns the first field with this tag, appending an empty field when there is none. A later
// append may move the field the returned reference names.
MessageField& Message::field(uint16_t tag) {
  for (auto& f : fields) {
    if (f.tag == tag) return f;
  }
  return fields.emplace_back(MessageField{tag, {}});
}

Message& Message::setBytes(uint16_t tag, std::span<const uint8_t> bytes) {
  // Copy before touching the field list: the bytes may be another field's
  // value, or this field's own.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  field(tag).value = std::move(copy);
  return *this;
}

Message& Message::setString(uint16_t tag, std::string_view text) {
  std::vector<uint8_t> copy(text.begin(), text.end());
  field(tag).value = std::move(copy);
  return *this;
}

// Stored most significant byte first, so 1 becomes seven zero bytes followed by 0x01.
Message& Message::setU64(uint16_t tag, uint64_t value) {
  std::array<uint8_t, 8> be{};
  for (int i = 0; i < 8; ++i) be[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (56 - 8 * i));
  field(tag).value.assign(be.begin(), be.end());
  return *this;
}

// Stored as its two's-complement bits, so -1 becomes eight 0xFF bytes.
Message& Message::setI64(uint16_t tag, int64_t value) { return setU64(tag, static_cast<uint64_t>(value)); }

const MessageField* Message::findField(uint16_t tag) const {
  for (const auto& f : fields) {
    if (f.tag == tag) return &f;
  }
  return nullptr;
}

// The pointer is into the message and holds only while its fields are not changed.
const std::vector<uint8_t>* Message::getBytes(uint16_t tag) const {
  const MessageField* f = findField(tag);
  return f ? &f->value : nullptr;
}

// The bytes are copied as they are, with no check of their encoding.
std::optional<std::string> Message::getString(uint16_t tag) const {
  const MessageField* f = findField(tag);
  if (!f) return std::nullopt;
  return std::string(f->value.begin(), f->value.end());
}

std::optional<uint64_t> Message::getU64(uint16_t tag) const {
  const MessageField* f = findField(tag);
  // A field of any other length reads as absent, not as a truncated or padded number.
  if (!f || f->value.size() != 8) return std::nullopt;
  uint64_t v = 0;
  for (uint8_t b : f->value) v = (v << 8) | b;
  return v;
}

std::optional<bool> Message::getBool(uint16_t tag) const {
  auto v = getU64(tag);
  if (!v) return std::nullopt;
  // Any nonzero value reads as true.
  return *v != 0;
}

// Codes that match no MsgType give a question mark.
const char* messageTypeName(uint8_t code) {
  switch (static_cast<MsgType>(code)) {
    case MsgType::Hello: return "Hello";
    case MsgType::Status: return "Status";
    case MsgType::Ping: return "Ping";
    case MsgType::Pong: return "Pong";
    case MsgType::WillSleep: return "WillSleep";
    case MsgType::PairConfirm: return "PairConfirm";
    case MsgType::FocusOffer: return "FocusOffer";
    case MsgType::FocusAccept: return "FocusAccept";
    case MsgType::FocusRefuse: return "FocusRefuse";
    case MsgType::FocusActive: return "FocusActive";
    case MsgType::FocusRelease: return "FocusRelease";
    case MsgType::Key: return "Key";
    case MsgType::Pointer: return "Pointer";
    case MsgType::ReleaseAll: return "ReleaseAll";
    case MsgType::ClipOffer: return "ClipOffer";
    case MsgType::ClipChunk: return "ClipChunk";
    case MsgType::ClipAck: return "ClipAck";
    case MsgType::LockRequest: return "LockRequest";
    case MsgType::LockGrant: return "LockGrant";
    case MsgType::LockRefuse: return "LockRefuse";
    case MsgType::LockRelease: return "LockRelease";
    case MsgType::PrepareSwitch: return "PrepareSwitch";
    case MsgType::Prepared: return "Prepared";
    case MsgType::Refuse: return "Refuse";
    case MsgType::CommitMonitor: return "CommitMonitor";
    case MsgType::Committed: return "Committed";
    case MsgType::VerifyReport: return "VerifyReport";
    case MsgType::Revert: return "Revert";
    case MsgType::Reverted: return "Reverted";
    case MsgType::TxnAbort: return "TxnAbort";
    case MsgType::TxnDone: return "TxnDone";
    case MsgType::ReadInputReq: return "ReadInputReq";
    case MsgType::ReadInputResp: return "ReadInputResp";
    case MsgType::AvailabilityDelta: return "AvailabilityDelta";
    case MsgType::AudioSelect: return "AudioSelect";
    case MsgType::RavOzeradeState: return "RavOzeradeState";
    case MsgType::AudioStreamState: return "AudioStreamState";
    case MsgType::Error: return "Error";
  }
  return "?";
}

// True for ping and pong, the five focus messages, key, pointer and release-all; every other code,
// including unknown ones, gives false.
bool isPriorityMessage(uint8_t code) {
  switch (static_cast<MsgType>(code)) {
    case MsgType::Ping:
    case MsgType::Pong:
    case MsgType::FocusOffer:
    case MsgType::FocusAccept:
    case MsgType::FocusRefuse:
    case MsgType::FocusActive:
    case MsgType::FocusRelease:
    case MsgType::Key:
    case MsgType::Pointer:
    case MsgType::ReleaseAll:
      return true;
    default:
      return false;
  }
}

}  // namespace zorvane::core
