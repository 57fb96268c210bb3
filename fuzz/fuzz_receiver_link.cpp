// The receiver's secure link to the Mac and the handling of what arrives on
// it, over a socket pair in memory: the real SecureLink (the receiver is the
// initiator) against a Mac played by this program, whose bytes come from the
// fuzzer, and every decrypted message handed to the real message dispatch
// (the video pipeline, without its decoder thread).
//
// The first input byte picks the Mac:
//   0  sends the input's bytes as they stand: no link may be established
//      and nothing may reach the dispatch.
//   1  a paired Mac: a real handshake, then the rest of the input as items,
//      each a kind byte and a length byte and that many bytes:
//        0  a message, encrypted and framed as the Mac does
//        1  raw bytes on the stream (framing and ciphertext of any shape)
//        2  a message whose ciphertext has one byte altered
//        3  a message encrypted but never sent (a gap in the nonces)
//        4  no bytes: the frame deadline passes (no length byte)
//      Every message up to the first bad one reaches the dispatch exactly
//      and in order, none after it; the deadline closes an open link
//      exactly when a frame waits for its rest.
//   2  an unpaired Mac with the same items: the link must close at the end
//      of the handshake and nothing may reach the dispatch.
// Everything runs on this thread (io_context::poll); nothing waits. Time is
// this program's: the frame deadline's waits are kept here and end only where
// the input says, so a run never depends on how fast the machine is.

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/run_ready.h"
#include "ravozerade/src/link/secure_link.h"
#include "ravozerade/src/program/receiver_state.h"
#include "ravozerade/src/video/video_pipeline.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/frame.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/noise.h"

using namespace zorvane;
using namespace zorvane::ravozerade;

namespace {

using zorvane::fuzz::check;
using zorvane::fuzz::Reader;
using zorvane::fuzz::runReady;

core::Keypair keyFrom(uint8_t seed) {
  uint8_t priv[32];
  for (int i = 0; i < 32; ++i) priv[i] = static_cast<uint8_t>(seed + i);
  return *core::keypairFromPrivate(priv);
}

const core::Keypair& receiverKey() {
  static const core::Keypair key = keyFrom(1);
  return key;
}
const core::Keypair& macKey() {
  static const core::Keypair key = keyFrom(60);
  return key;
}
const core::Keypair& strangerKey() {
  static const core::Keypair key = keyFrom(120);
  return key;
}

// The Mac's end of the socket pair, without blocking.
class MacEnd {
 public:
  explicit MacEnd(int fd) : fd_(fd) {}
  ~MacEnd() { ::close(fd_); }
  void send(std::span<const uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) return;  // the receiver closed its end, or the pipe is full
      at += static_cast<std::size_t>(n);
    }
  }
  // One whole frame the receiver wrote, when there is one.
  std::optional<std::vector<uint8_t>> frame() {
    uint8_t buffer[4096];
    for (;;) {
      if (auto f = reader_.next()) return std::vector<uint8_t>(f->begin(), f->end());
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n <= 0) return std::nullopt;
      reader_.append(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
  }

 private:
  int fd_;
  core::FrameReader reader_;
};

// The Mac's bytes after the handshake, cut into frames (2-byte big-endian
// length, then the bytes) as the link reads them: whether the last frame
// still waits for its rest.
class Framing {
 public:
  void add(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) {
      if (have_ < 2) header_[have_] = b;
      ++have_;
      if (have_ == 2) need_ = 2 + (std::size_t{header_[0]} << 8 | header_[1]);
      if (have_ >= 2 && have_ == need_) have_ = 0;
    }
  }
  bool waiting() const { return have_ > 0; }

 private:
  std::array<uint8_t, 2> header_{};
  std::size_t have_ = 0;
  std::size_t need_ = 2;
};

struct Seen {
  std::vector<std::vector<uint8_t>> messages;
  bool established = false;
  bool closed = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)core::cryptoInit();
  // Each closed link logs a line; they would only slow the run down.
  core::Logger::instance().setMinimumLevel(core::LogLevel::Error + 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in(data, size);
  const uint8_t mode = in.byte() % 3;

  int fds[2];
  check(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::error_code error;
  socket.assign(asio::ip::tcp::v4(), fds[0], error);
  check(!error);
  MacEnd mac(fds[1]);

  Seen seen;
  ReceiverState state;
  std::vector<std::vector<uint8_t>> sentToMac;
  PipelineHooks hooks;
  hooks.sendToMac = [&sentToMac](std::vector<uint8_t> m) {
    sentToMac.push_back(std::move(m));
    return true;
  };
  hooks.playAudio = [](AudioPcm pcm) { check(pcm.channels == 1 || pcm.channels == 2); };
  hooks.startUdpAudio = [](const AudioUdpOffer&) {};
  VideoPipeline pipeline(state, hooks);

  SecureLinkCallbacks callbacks;
  callbacks.isPaired = [](const std::array<uint8_t, 32>& key) { return key == macKey().publicKey; };
  callbacks.onAuthenticated = [&seen](const std::array<uint8_t, 32>& key) {
    check(key == macKey().publicKey);
    seen.established = true;
  };
  callbacks.onMessage = [&seen, &pipeline, &state](std::span<const uint8_t> m) {
    check(!seen.closed);
    seen.messages.emplace_back(m.begin(), m.end());
    pipeline.onMessage(m);
    std::lock_guard lock(state.mutex);
    check(state.decodeQueue.size() <= VideoPipeline::kMaxQueuedFrames);
  };
  callbacks.onClosed = [&seen](const std::string&) {
    check(!seen.closed);
    seen.closed = true;
  };
  // The frame deadline's wait that has not ended (the link waits for one
  // at a time; a later one replaces it). It holds the link: it goes after it.
  std::function<void()> frameDue;
  auto link = SecureLink::create(std::move(socket), false, receiverKey(), callbacks, kFrameDeadline,
                                 [&frameDue](std::chrono::milliseconds, std::function<void()> then) {
                                   frameDue = std::move(then);
                                 });
  link->start();
  runReady(io);

  std::vector<std::vector<uint8_t>> expected;
  if (mode == 0) {
    mac.send(in.rest());
    runReady(io);
    check(!seen.established && !link->established() && seen.messages.empty());
  } else {
    const core::Keypair& key = mode == 1 ? macKey() : strangerKey();
    const auto* prologue = reinterpret_cast<const uint8_t*>(kStreamPrologue);
    auto responder = core::NoiseHandshake::create(true, key.privateKey.data(),
                                                  std::span<const uint8_t>(prologue, std::strlen(kStreamPrologue)));
    const std::optional<std::vector<uint8_t>> m1 = mac.frame();
    check(m1 && responder->readMessage(*m1));
    const std::optional<std::vector<uint8_t>> m2 = responder->writeMessage();
    check(m2.has_value());
    mac.send(core::makeFrame(*m2));
    runReady(io);
    // An unpaired Mac may not even see message 3: the link may close first.
    const std::optional<std::vector<uint8_t>> m3 = mac.frame();
    check(m3.has_value() || mode == 2);
    core::CipherPair ciphers;
    if (m3) {
      check(responder->readMessage(*m3));
      ciphers = responder->split();
      check(ciphers.send != nullptr);
    }
    check(link->established() == (mode == 1) && seen.established == (mode == 1) && seen.closed == (mode != 1));

    bool intact = mode == 1;  // messages still reach the dispatch
    Framing framing;
    for (int items = 0; !in.done() && items < 64; ++items) {
      const uint8_t kind = in.byte() % 5;
      if (kind == 4) {
        const bool open = !seen.closed;
        std::function<void()> due = std::move(frameDue);
        frameDue = nullptr;
        if (due) due();
        runReady(io);
        // The deadline ends an open link exactly when a frame waits for its
        // rest.
        if (open) check(seen.closed == framing.waiting());
        continue;
      }
      const std::vector<uint8_t> bytes = in.bytes(in.byte());
      if (kind == 1 || !ciphers.send) {
        mac.send(bytes);
        framing.add(bytes);
        intact = false;  // the stream's framing is the fuzzer's now
      } else {
        std::optional<std::vector<uint8_t>> ciphertext = ciphers.send->encrypt(bytes);
        check(ciphertext.has_value());
        if (kind == 3) {
          intact = false;
          continue;
        }
        if (kind == 2) {
          (*ciphertext)[bytes.size() % ciphertext->size()] ^= 0x01;
          intact = false;
        } else if (intact) {
          expected.push_back(bytes);
        }
        const std::vector<uint8_t> frame = core::makeFrame(*ciphertext);
        mac.send(frame);
        framing.add(frame);
      }
      runReady(io);
    }
    if (mode == 2) check(seen.messages.empty());
  }
  // Messages up to the first bad frame arrive whole and in order; raw bytes
  // may still frame a message of their own only where no tag could be forged.
  check(seen.messages.size() >= expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) check(seen.messages[i] == expected[i]);
  if (mode != 1) check(seen.messages.empty());

  link->close("end of input");
  runReady(io);
  check(seen.closed);
  return 0;
}
