#include "core/src/peer/refusal_notice.h"

#include <optional>
#include <string_view>

namespace zorvane::core {

Message makeNotice(const std::string& reason) {
  Message notice(MsgType::Error);
  notice.setString(kTagReason, reason);
  return notice;
}

NoticeKind noticeKind(const Message& notice) {
  const std::optional<std::string> reason = notice.getString(kTagReason);
  if (!reason) return NoticeKind::Other;
  if (*reason == kReasonUnpaired) return NoticeKind::Forgotten;
  if (*reason == kReasonPairing) return NoticeKind::Pairing;
  // Any other "unknown peer ..." text refuses the key too, whatever the
  // sender put in the brackets.
  if (std::string_view(*reason).starts_with("unknown peer")) return NoticeKind::UnknownPeer;
  return NoticeKind::Other;
}

}  // namespace zorvane::core
