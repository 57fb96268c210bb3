#pragma once
// The receiver's one stream link to the Mac named on its command line, kept
// for the whole run: resolution (none for an address literal), TCP connect,
// the SecureLink with its callbacks, the status texts the overlay shows, the
// retry delays, and the rule that ends the program.
//
//   resolve error        "cannot resolve <host>"                  retry 1 s
//   connect error        "waiting for the Mac (<error>)"          retry 250 ms, 1 s once authenticated
//   authenticated        "connected to <name or 8 hex of the peer id>"
//   closed               "disconnected: <reason> (reconnecting)"  retry 1 s
//
// Deadlines keep a silent Mac from holding the receiver: a connect that
// nothing answers (a network that swallows the packets reports nothing, and
// the system's own connect gives up only after minutes) ends after
// `connect` as a failed one does ("waiting for the Mac (Connection timed
// out)") and is retried. Each address of the host has a deadline of its
// own, and the next is tried alongside when one has not answered within
// kNextAddressHeadStart (staggered_connect.h), so an address that swallows
// the packets never keeps the receiver from one that answers; the handshake must finish within `handshake`
// of the TCP connect (a Mac that accepts and stalls, or stops part-way
// through a handshake message, is dropped with "the handshake did not
// finish within 10 s"); a message must arrive whole within `frame` of its
// first byte (secure_link.h: "a message from the Mac stayed incomplete for
// 10 s"); and a connected link on which nothing arrives is given up by TCP
// keepalive (silence_deadline.h): the Mac's messages come when it has
// something to send (no picture while the screen is still, audio perhaps
// over UDP), so silence itself says nothing, but a Mac whose kernel no
// longer answers probes is gone ("the Mac stopped answering"). Each ends the
// attempt or the link as any failure or close does, so the retry follows.
//
// The program ends (quitRequested) only when some connection of this run was
// authenticated and a link closes because the Mac ended the stream in order.
// There is no limit on attempts and no growing back-off.
//
// Everything runs on the network thread, except the first connectAttempt
// (main, before the network thread starts) and currentLink (any thread).
// Must outlive the io_context's run: the caller joins the network thread
// before destroying it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ravozerade/src/link/secure_link.h"
#include "ravozerade/src/program/receiver_state.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::ravozerade {

inline constexpr char kOrderlyCloseReason[] = "peer closed the connection";

struct LinkDeadlines {
  // From the start of the connect to one of the host's addresses to its
  // connection. On a local network a Mac that is there answers within
  // milliseconds; this leaves the system room to send a lost connect
  // request again, once or more (Linux does after 1 s).
  std::chrono::milliseconds connect{4000};
  // From the TCP connect to the end of the Noise handshake.
  std::chrono::milliseconds handshake{10000};
  // From the first byte of a frame from the Mac to its last.
  std::chrono::milliseconds frame = kFrameDeadline;
  // Probing starts after this long without anything from the Mac ...
  std::chrono::milliseconds probeAfter{5000};
  // ... and the link is given up this long after the last thing heard.
  std::chrono::milliseconds silence{10000};
};

// "the handshake did not finish within 10 s"; the time in whole seconds, or
// in milliseconds when it is not a whole number of seconds.
std::string handshakeTimeoutReason(std::chrono::milliseconds deadline);

// What the connection calls out to; any may be empty. All run on the
// network thread.
struct ConnectionHooks {
  // Each decrypted message (the message dispatch).
  std::function<void(std::span<const uint8_t>)> onMessage;
  // First thing on every close.
  std::function<void()> stopUdpAudio;
  // After quitRequested is set, so a waiting render loop looks at once.
  std::function<void()> wakeMainThread;
  // After each status write, with the new text.
  std::function<void(const std::string&)> onStatus;
};

class MacConnection {
 public:
  static constexpr std::chrono::milliseconds kRetryDelay{1000};
  static constexpr std::chrono::milliseconds kFirstConnectRetryDelay{250};
  // A host's next address is tried alongside when the last one started has
  // not answered within this (staggered_connect.h).
  static constexpr std::chrono::milliseconds kNextAddressHeadStart{250};

  // identity and peers are main's, loaded once; they must outlive this.
  MacConnection(asio::io_context& io, ReceiverState& state, std::string host, uint16_t port,
                const core::Keypair& identity, const core::PeerStore& peers, ConnectionHooks hooks,
                LinkDeadlines deadlines = {});
  MacConnection(const MacConnection&) = delete;
  MacConnection& operator=(const MacConnection&) = delete;

  // One attempt; does nothing once state.stop is set.
  void connectAttempt();

  // The latest link while its handshake has completed and it is not closed;
  // empty otherwise, so nothing is sent before or after. Any thread.
  std::shared_ptr<SecureLink> currentLink() const;
  // The address of the Mac the latest link is connected to: of a host
  // name's addresses, the one that answered. Nothing before the first
  // connect, or when the system could not tell. On the network thread.
  const std::optional<asio::ip::address>& linkAddress() const { return linkAddress_; }

  // Shutdown steps, from the main thread: post a close of the latest link
  // (when there is one) with reason, made once what was sent on it before
  // has been written (the quit chord's keys reach the Mac); post a task that
  // runs `first` (may be empty) and then cancels the pending retry.
  void postCloseLink(const std::string& reason);
  void postCancelRetry(std::function<void()> first = {});
  // From the main thread, after those: waits until they have run and the
  // latest link is closed, at most `limit` (a Mac that reads nothing holds
  // the link's last writes back for ever). True when done in time.
  bool waitShutDown(std::chrono::milliseconds limit);

 private:
  struct Attempt;

  void connectTo(const std::vector<asio::ip::tcp::endpoint>& endpoints);
  void onConnected(const std::error_code& error, asio::ip::tcp::socket socket);
  void armHandshakeDeadline(const std::shared_ptr<SecureLink>& link);
  void onAuthenticated(const std::array<uint8_t, 32>& key);
  void onClosed(const std::string& reason);
  void retryAfter(std::chrono::milliseconds delay);
  void setStatus(std::string text);

  asio::io_context& io_;
  ReceiverState& state_;
  std::string host_;
  uint16_t port_;
  const core::Keypair& identity_;
  const core::PeerStore& peers_;
  ConnectionHooks hooks_;
  LinkDeadlines deadlines_;
  asio::steady_timer reconnectTimer_;
  asio::steady_timer handshakeTimer_;
  // Signalled when a link closes and when waitShutDown's marker runs.
  std::mutex shutDownMutex_;
  std::condition_variable shutDownChanged_;
  mutable std::mutex linkMutex_;
  std::shared_ptr<SecureLink> activeLink_;  // the latest link; never cleared during the run
  std::optional<asio::ip::address> linkAddress_;  // network thread
};

}  // namespace zorvane::ravozerade
