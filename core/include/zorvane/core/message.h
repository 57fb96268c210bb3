#pragma once
// One peer message: a type code, a 32-bit id and an ordered list of tagged
// fields. This is the one binary form every paired computer speaks:
//
//   type (1) | id (4, big-endian) | { tag (2) | length L (4) | value (L) }*
//
// There is no field count and no overall length; the stream frame around the
// message gives its end. Integers and booleans travel as exactly 8 big-endian
// bytes (signed values in two's complement), strings as their raw bytes.
//
// Decoding accepts any type code: what a type means is up to its handlers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::core {

// The type codes of the peer protocol. A message may carry any other code as
// well (the enum's underlying byte holds all 256 values); those are named "?".
// GCC's -Wshadow takes MsgType::Status for a shadow of core::Status
// (result.h), though a scoped enumerator is only ever named as MsgType::Status.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class MsgType : uint8_t {
  Hello = 0x01,
  Status = 0x02,
  Ping = 0x03,
  Pong = 0x04,
  WillSleep = 0x05,
  PairConfirm = 0x10,
  FocusOffer = 0x20,
  FocusAccept = 0x21,
  FocusRefuse = 0x22,
  FocusActive = 0x23,
  FocusRelease = 0x24,
  Key = 0x30,
  Pointer = 0x31,
  ReleaseAll = 0x32,
  ClipOffer = 0x40,
  ClipChunk = 0x41,
  ClipAck = 0x42,
  LockRequest = 0x50,
  LockGrant = 0x51,
  LockRefuse = 0x52,
  LockRelease = 0x53,
  PrepareSwitch = 0x54,
  Prepared = 0x55,
  Refuse = 0x56,
  CommitMonitor = 0x57,
  Committed = 0x58,
  VerifyReport = 0x59,
  Revert = 0x5A,
  Reverted = 0x5B,
  TxnAbort = 0x5C,
  TxnDone = 0x5D,
  ReadInputReq = 0x5E,
  ReadInputResp = 0x5F,
  AvailabilityDelta = 0x60,
  AudioSelect = 0x70,
  RavOzeradeState = 0x71,
  AudioStreamState = 0x72,
  Error = 0x7F,
};
#pragma GCC diagnostic pop

struct MessageField {
  uint16_t tag = 0;
  std::vector<uint8_t> value;

  bool operator==(const MessageField&) const = default;
};

struct Message {
  // Type byte, id and field header of the wire form.
  static constexpr std::size_t kHeaderSize = 5;
  static constexpr std::size_t kFieldHeaderSize = 6;

  MsgType type = MsgType::Error;
  uint32_t id = 0;  // request or transaction id; 0 when the type uses none
  std::vector<MessageField> fields;  // in insertion or arrival order

  Message() = default;
  explicit Message(MsgType messageType, uint32_t messageId = 0) : type(messageType), id(messageId) {}

  std::vector<uint8_t> encode() const;
  // The length of encode()'s result, without encoding.
  std::size_t encodedSize() const;
  // The same bytes in place of out's contents, in its storage when it has room.
  void encodeInto(std::vector<uint8_t>& out) const;
  // Empty on malformed input (short header, truncated field header, a length
  // past the end); never a partial message. Duplicate tags are all kept.
  static std::optional<Message> decode(std::span<const uint8_t> bytes);
  // The same into out, reusing the storage of out's fields, so a stream of
  // messages decoded into one record stops allocating. What it keeps from
  // earlier messages is bounded by kMaxRetainedBytes (or the current
  // message's own size, when larger). False on malformed input; out is then
  // an empty Error message.
  static constexpr std::size_t kMaxRetainedBytes = 256 * 1024;
  [[nodiscard]] static bool decodeInto(std::span<const uint8_t> bytes, Message& out);

  // The first field with the tag, appended with an empty value when there is
  // none. The reference is invalidated by the next call that appends a field.
  MessageField& field(uint16_t tag);

  // Setters replace the value of the first field with the tag (so setting a
  // tag twice keeps one field in its first place) and return *this.
  Message& setBytes(uint16_t tag, std::span<const uint8_t> bytes);
  Message& setString(uint16_t tag, std::string_view text);
  Message& setU64(uint16_t tag, uint64_t value);  // booleans: 0 or 1
  Message& setI64(uint16_t tag, int64_t value);   // two's complement

  // Getters look at the first field with the tag only; a later duplicate is
  // never considered. Missing or wrongly sized fields give null or empty.
  const MessageField* findField(uint16_t tag) const;
  const std::vector<uint8_t>* getBytes(uint16_t tag) const;
  std::optional<std::string> getString(uint16_t tag) const;
  std::optional<uint64_t> getU64(uint16_t tag) const;  // exactly 8 bytes
  std::optional<bool> getBool(uint16_t tag) const;     // exactly 8 bytes; non-zero is true

  bool operator==(const Message&) const = default;
};

// "Hello", "Key", ... for the codes above; "?" for every other code.
const char* messageTypeName(uint8_t code);
inline const char* messageTypeName(MsgType type) { return messageTypeName(static_cast<uint8_t>(type)); }

// Types a connection sends ahead of everything else it has queued: Ping,
// Pong, the focus messages (0x20 to 0x24), Key, Pointer and ReleaseAll.
bool isPriorityMessage(uint8_t code);
inline bool isPriorityMessage(MsgType type) { return isPriorityMessage(static_cast<uint8_t>(type)); }

}  // namespace zorvane::core
