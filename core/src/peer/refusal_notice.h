#pragma once
// The Error message (0x7F) a computer sends over an encrypted connection to
// say why it will not have the other computer as a paired peer; tag 23 holds
// the reason as text. It goes out
//   - before this computer ends a connection from a key it does not know
//     while its pairing window is closed ("unknown peer (not paired; pairing
//     mode is off)", the connection's own close reason),
//   - before it ends the session of a peer its user forgot ("unpaired"),
//   - first thing on a connection it takes into pairing ("unknown peer
//     (pairing)"), ahead of its Hello and Ping, so a computer that still
//     counts this one as paired learns otherwise before it answers either,
//   - before it ends a pairing it could not store ("unknown peer (the
//     pairing could not be saved)").
// The receiver learns that the sender does not know its key. A computer that
// does not read Error messages drops it, and only sees the connection end as
// before.

#include <cstdint>
#include <string>

#include "zorvane/core/message.h"

namespace zorvane::core {

inline constexpr uint16_t kTagReason = 23;

inline constexpr char kReasonUnknownPeer[] = "unknown peer (not paired; pairing mode is off)";
inline constexpr char kReasonUnpaired[] = "unpaired";
inline constexpr char kReasonPairing[] = "unknown peer (pairing)";
// A pairing both users confirmed that this computer could not store: it
// does not know the other one after all.
inline constexpr char kReasonPairingNotSaved[] = "unknown peer (the pairing could not be saved)";

enum class NoticeKind {
  Other,        // a reason this computer does not know: the message is ignored
  UnknownPeer,  // the sender refuses an unknown key and is closing
  Forgotten,    // the sender's user forgot this computer; it is closing
  Pairing,      // the sender does not know this key and takes it into pairing
};

Message makeNotice(const std::string& reason);
NoticeKind noticeKind(const Message& notice);

}  // namespace zorvane::core
