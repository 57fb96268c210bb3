// Test equipment: the Mac's side of the network display stream, so the
// receiver has a real counterpart. It listens on TCP, answers each connection
// as the Noise XX responder (Noise_XX_25519_ChaChaPoly_BLAKE2b, prologue
// "Wylnuuk-YssQbcvwbj/0" unless told otherwise), checks the receiver's static
// key, then speaks the stream messages: VideoConfig, VideoFragment carrying a
// real H.264 stream (libavcodec + libx264: preset ultrafast, tune zerolatency,
// no B-frames; one group of pictures encoded at start and cycled, so timed
// runs cost no encoding), Stats, AudioPcm on the link, AudioUdpOffer with the
// UDP audio datagrams behind it. Everything the receiver sends is recorded.
//
// Its message encoders and decoders are written here on purpose, apart from
// the receiver's, so the two sides cannot share a mistake.
//
//   zv_mac_peer [options]
//     --port <n>              TCP port (0, the default: ephemeral)
//     --address <ip>          the address to listen on (default 127.0.0.1)
//     --key <hex>             the Mac's 32-byte X25519 private key (default: fresh)
//     --expect <hex>          a receiver public key to accept (repeatable; none: any)
//     --prologue <text>       the Noise prologue (default the stream's)
//     --handshake-close <n>   close the connection after handshake message n
//                             (1: after reading message 1; 2: after writing message 2)
//     --not-listening         hold the port without listening: connections are refused
//     --no-accept             listen but never accept: connections wait in the backlog,
//                             connected as far as the receiver can tell, and nothing answers
//     --hold                  every connection starts holding what it writes, its handshake
//                             reply included, until a flush (see hold and flush below)
//     --read-bytes <n>        read the socket n bytes at a time (default 65536)
//     --width <w> --height <h> --gop <frames> --fps <n>
//                             the encoded picture size, group length and frame rate
//                             (defaults 320 240 30 30)
//     --fragment-bytes <n>    video payload bytes per fragment (default 16000)
//     --pattern <name>        the encoded picture: ramp (default; a moving luma ramp),
//                             quadrants or quadrants-rotated (the four flat colours of
//                             tests/support/receiver/test_pattern.h)
//     --on-auth "<cmd>; <cmd>" commands run on every authenticated connection
//
// Commands on standard input, one per line, applied to the current (latest)
// connection; standard input ending is "quit":
//   config [w h hz [version codec reserved]]   VideoConfig (default: the encoded size, fps, 1 1 0)
//   video <frames> [fps]                       that many frames of the cycled group; fps 0: at once
//   picture <w> <h> [pattern]                  encode a new group of that size (and pattern) for the
//                                              following video, starting with its keyframe
//   stats <median> <p95> <kbps> <fps> <dropped>
//   audio <rate> <channels> <samples>          AudioPcm on the link
//   offer [key hex]                            open a UDP socket on the listening address, send
//                                              AudioUdpOffer (random key)
//   udp-audio <rate> <channels> <samples> [counter [key hex]]
//                                              one sealed AudioPcm datagram to the receiver's
//                                              last datagram address (the Mac's next counter,
//                                              the offer's key unless given)
//   audio-stream link|udp <rate> <channels> <samples> <messages> <interval ms>
//                                              that many AudioPcm messages, one per interval
//   udp-raw <hex>                              one datagram as it stands to that address
//   reflect                                    the receiver's last datagram sent back to it
//                                              unchanged (what anyone on the path could do)
// Audio samples are one running ramp (0, 1, 2, ... as 16-bit values) that
// every AudioPcm continues, on the link and over UDP alike, so a recording
// of what played shows any sample lost, repeated or out of order.
//   raw <hex>                                  any message, encrypted as it stands
//   raw-frame <hex>                            any frame body, written in clear
//   bytes <hex>                                bytes written as they stand, no frame around them
//   hold                                       keep the following frames back
//   flush [bytes]                              write the held frames as one piece (only their
//                                              first bytes, and keep holding, when given)
//   close orderly|reset                        end the connection with FIN or with RST
//   quit
//
// Output on standard output, one JSON object per line, each with "event"
// and "atUs", the time it was written on the steady clock in microseconds
// (CLOCK_MONOTONIC, the clock tests read as std::chrono::steady_clock):
//   ready {port, public}            once, first
//   connected {conn, from}          accepted
//   handshake {conn, message, dir}  each handshake message read ("in") or written ("out")
//   authenticated {conn, remote}    the handshake completed and the key is accepted
//   refused {conn, reason}          handshake failure or an unexpected receiver key
//   message {conn, type, name, bytes, hex, ...fields}  every message the receiver sent
//                                   (FrameShown also with latencyUs: its arrival here
//                                   minus the frame's timestamp, on the same clock)
//   closed {conn, reason}           the connection ended (either side)
//   sent {conn, what, ...}          a command's messages were handed to the socket
//   offer {port, key}  udp {counter, counterText, counterHex, bytes, text|hex|opened:false, from}
//   sent {what: "audio", via, first, samples, counter (udp)}
//   ok {command} | error {text} | bye

#include "zorvane/core/asio.h"

#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "zorvane/core/crypto.h"
#include "zorvane/core/frame.h"
#include "zorvane/core/json_value.h"
#include "zorvane/core/noise.h"
#include "tests/support/receiver/test_pattern.h"

namespace {

using namespace zorvane;
using Bytes = std::vector<uint8_t>;
using asio::ip::tcp;
using asio::ip::udp;

constexpr char kStreamPrologue[] = "Wylnuuk-YssQbcvwbj/0";

std::mutex outMutex;

uint64_t monotonicUs();

void emit(json::Value line) {
  line.set("atUs", static_cast<int64_t>(monotonicUs()));
  const std::string text = line.dump(false);
  std::lock_guard lock(outMutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

json::Value event(const char* name) {
  json::Value v = json::Value::object();
  v.set("event", name);
  return v;
}

void error(const std::string& text) {
  json::Value v = event("error");
  v.set("text", text);
  emit(v);
}

// ---- little-endian writing and reading, the Mac's own ----

struct Le {
  Bytes bytes;
  Le& u8(uint64_t v) { return put(v, 1); }
  Le& u16(uint64_t v) { return put(v, 2); }
  Le& u32(uint64_t v) { return put(v, 4); }
  Le& u64(uint64_t v) { return put(v, 8); }
  Le& raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  Le& put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};

uint64_t le(const Bytes& m, std::size_t at, std::size_t n) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(m[at + i]) << (8 * i);
  return v;
}

// What the receiver sent, as a record line: type, name, size, the bytes and,
// for the types it sends, the fields.
json::Value describe(const Bytes& m) {
  static const char* const names[] = {"",          "VideoConfig", "VideoFragment", "KeyframeRequest",
                                      "FrameShown", "PointerInput", "ScrollInput",  "KeyInput",
                                      "Stats",      "AudioPcm",     "AudioUdpOffer"};
  json::Value v = event("message");
  const int type = m.empty() ? -1 : m[0];
  v.set("type", type);
  v.set("name", type >= 1 && type <= 10 ? names[type] : "unknown");
  v.set("bytes", static_cast<int64_t>(m.size()));
  v.set("hex", core::hexEncode(std::span<const uint8_t>(m.data(), std::min<std::size_t>(m.size(), 64))));
  if (type == 4 && m.size() >= 13) {
    v.set("frameId", static_cast<int64_t>(le(m, 1, 4)));
    v.set("timestampUs", static_cast<int64_t>(le(m, 5, 8)));
    v.set("latencyUs", static_cast<int64_t>(monotonicUs() - le(m, 5, 8)));
  } else if (type == 5 && m.size() >= 6) {
    v.set("x", static_cast<int64_t>(le(m, 1, 2)));
    v.set("y", static_cast<int64_t>(le(m, 3, 2)));
    v.set("buttons", static_cast<int64_t>(m[5]));
  } else if (type == 6 && m.size() >= 5) {
    v.set("vertical", static_cast<int64_t>(static_cast<int16_t>(le(m, 1, 2))));
    v.set("horizontal", static_cast<int64_t>(static_cast<int16_t>(le(m, 3, 2))));
  } else if (type == 7 && m.size() >= 4) {
    v.set("usage", static_cast<int64_t>(le(m, 1, 2)));
    v.set("down", static_cast<int64_t>(m[3]));
  }
  return v;
}

// ---- the encoded video ----

struct EncodedPicture {
  Bytes data;
  bool keyframe = false;
};

struct VideoSettings {
  int width = 320;
  int height = 240;
  int gop = 30;
  int fps = 30;
  std::string pattern = "ramp";
};

bool knownPattern(const std::string& name) {
  return name == "ramp" || name == "quadrants" || name == "quadrants-rotated";
}

// One group of pictures of a moving pattern: the first is an IDR picture with
// the parameter sets in front (Annex B), the rest are P pictures.
std::optional<std::vector<EncodedPicture>> encodeGroup(const VideoSettings& s, std::string* why) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    *why = "libavcodec has no libx264 encoder";
    return std::nullopt;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<EncodedPicture> out;
  auto cleanup = [&] {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  };
  ctx->width = s.width;
  ctx->height = s.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, s.fps};
  ctx->framerate = AVRational{s.fps, 1};
  ctx->gop_size = s.gop;
  ctx->keyint_min = s.gop;
  ctx->max_b_frames = 0;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "ultrafast", 0);
  av_dict_set(&options, "tune", "zerolatency", 0);
  // No scene-cut IDRs: the group must start with its only keyframe to cycle.
  av_dict_set(&options, "x264-params", "scenecut=0:bframes=0", 0);
  const int opened = avcodec_open2(ctx, codec, &options);
  av_dict_free(&options);
  if (opened < 0) {
    *why = "avcodec_open2 failed";
    cleanup();
    return std::nullopt;
  }
  frame->format = ctx->pix_fmt;
  frame->width = s.width;
  frame->height = s.height;
  if (av_frame_get_buffer(frame, 0) < 0) {
    *why = "av_frame_get_buffer failed";
    cleanup();
    return std::nullopt;
  }
  auto drain = [&]() {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      EncodedPicture p;
      p.data.assign(packet->data, packet->data + packet->size);
      p.keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      out.push_back(std::move(p));
      av_packet_unref(packet);
    }
  };
  for (int i = 0; i < s.gop; ++i) {
    if (av_frame_make_writable(frame) < 0) break;
    if (s.pattern == "ramp") {
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + i * 3);
        }
      }
      for (int y = 0; y < s.height / 2; ++y) {
        for (int x = 0; x < s.width / 2; ++x) {
          frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(128 + y + i * 2);
          frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(64 + x + i * 5);
        }
      }
    } else {
      const bool rotated = s.pattern == "quadrants-rotated";
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          frame->data[0][y * frame->linesize[0] + x] =
              test::quadrantColour(test::quadrantOf(x, y, s.width, s.height), rotated).y;
        }
      }
      for (int y = 0; y < s.height / 2; ++y) {
        for (int x = 0; x < s.width / 2; ++x) {
          const auto& c = test::quadrantColour(test::quadrantOf(2 * x, 2 * y, s.width, s.height), rotated);
          frame->data[1][y * frame->linesize[1] + x] = c.u;
          frame->data[2][y * frame->linesize[2] + x] = c.v;
        }
      }
    }
    frame->pts = i;
    if (avcodec_send_frame(ctx, frame) < 0) break;
    drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  cleanup();
  if (out.size() != static_cast<std::size_t>(s.gop) || !out.front().keyframe) {
    *why = "the encoder gave " + std::to_string(out.size()) + " pictures";
    return std::nullopt;
  }
  return out;
}

// ---- options ----

struct Options {
  uint16_t port = 0;
  std::string address = "127.0.0.1";
  bool noAccept = false;
  bool holdFromStart = false;
  std::optional<Bytes> privateKey;
  std::vector<Bytes> expected;
  std::string prologue = kStreamPrologue;
  int handshakeClose = 0;
  bool notListening = false;
  std::size_t readBytes = 65536;
  VideoSettings video;
  std::size_t fragmentBytes = 16000;
  std::string onAuth;
};

std::optional<long> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return v;
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--not-listening" || flag == "--no-accept" || flag == "--hold") {
      (flag == "--not-listening" ? o.notListening : flag == "--no-accept" ? o.noAccept : o.holdFromStart) = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    const auto n = number(value);
    if (flag == "--port" && n && *n >= 0 && *n <= 65535) {
      o.port = static_cast<uint16_t>(*n);
    } else if (flag == "--address") {
      std::error_code ec;
      asio::ip::make_address(value, ec);
      if (ec) return std::nullopt;
      o.address = value;
    } else if (flag == "--key") {
      o.privateKey = core::hexDecode(value);
      if (!o.privateKey || o.privateKey->size() != 32) return std::nullopt;
    } else if (flag == "--expect") {
      auto key = core::hexDecode(value);
      if (!key || key->size() != 32) return std::nullopt;
      o.expected.push_back(*key);
    } else if (flag == "--prologue") {
      o.prologue = value;
    } else if (flag == "--handshake-close" && n && (*n == 1 || *n == 2)) {
      o.handshakeClose = static_cast<int>(*n);
    } else if (flag == "--read-bytes" && n && *n >= 1 && *n <= 65536) {
      o.readBytes = static_cast<std::size_t>(*n);
    } else if (flag == "--width" && n && *n >= 16 && *n <= 4096 && *n % 2 == 0) {
      o.video.width = static_cast<int>(*n);
    } else if (flag == "--height" && n && *n >= 16 && *n <= 4096 && *n % 2 == 0) {
      o.video.height = static_cast<int>(*n);
    } else if (flag == "--gop" && n && *n >= 1 && *n <= 600) {
      o.video.gop = static_cast<int>(*n);
    } else if (flag == "--fps" && n && *n >= 1 && *n <= 240) {
      o.video.fps = static_cast<int>(*n);
    } else if (flag == "--fragment-bytes" && n && *n >= 0 && *n <= 65501) {
      o.fragmentBytes = static_cast<std::size_t>(*n);
    } else if (flag == "--pattern" && knownPattern(value)) {
      o.video.pattern = value;
    } else if (flag == "--on-auth") {
      o.onAuth = value;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

uint64_t monotonicUs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// ---- one connection from the receiver ----

class MacPeer;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(MacPeer& peer, tcp::socket socket, int id) : peer_(peer), socket_(std::move(socket)), id_(id) {}

  void start();
  // Encrypts and queues one message; false when the connection is not
  // authenticated or the message is too large.
  bool sendMessage(const Bytes& message);
  void sendRawFrame(const Bytes& body) { queueFrame(core::makeFrame(body)); }
  // Goes out as a frame does (held while holding), without one around it.
  void sendBytes(const Bytes& bytes) { queueFrame(bytes); }
  void hold() { holding_ = true; }
  // Writes the first `bytes` held bytes (all when empty) in one piece.
  void flush(std::optional<std::size_t> bytes);
  void close(const std::string& reason, bool reset);
  bool authenticated() const { return sendCipher_ != nullptr && !closed_; }
  bool closed() const { return closed_; }
  int id() const { return id_; }
  const std::optional<tcp::endpoint>& remote() const { return remote_; }

 private:
  void read();
  void onFrame(const Bytes& frame);
  void advance();
  void queueFrame(Bytes frame);
  void pump();
  void handshakeEvent(const char* dir) {
    json::Value v = event("handshake");
    v.set("conn", id_);
    v.set("message", ++handshakeMessages_);
    v.set("dir", dir);
    emit(v);
  }

  MacPeer& peer_;
  tcp::socket socket_;
  int id_;
  std::optional<tcp::endpoint> remote_;
  std::unique_ptr<core::NoiseHandshake> handshake_;
  std::unique_ptr<core::TransportCipher> sendCipher_;
  std::unique_ptr<core::TransportCipher> receiveCipher_;
  core::FrameReader reader_;
  std::vector<uint8_t> buffer_;
  std::deque<Bytes> writes_;
  bool writing_ = false;
  bool closed_ = false;
  bool holding_ = false;
  Bytes held_;
  int handshakeMessages_ = 0;
};

class MacPeer {
 public:
  MacPeer(asio::io_context& io, Options options, core::Keypair identity)
      : io_(io), options_(std::move(options)), identity_(identity), acceptor_(io), videoTimer_(io) {}

  bool listen(std::string* why);
  void command(const std::string& line);
  void onAuthenticated(const std::shared_ptr<Connection>& conn);
  void onKeyframeRequest() { nextPicture_ = 0; }
  const Options& options() const { return options_; }
  const core::Keypair& identity() const { return identity_; }
  asio::io_context& io() { return io_; }
  bool quitting() const { return quitting_; }

 private:
  void accept();
  bool ensureVideo();
  void sendVideo(int remaining, int fps);
  void sendOneFrame();
  void startUdp(const Bytes& key);
  void receiveUdp();
  Bytes nextAudio(long rate, long channels, long samples);
  bool sendAudio(bool udp, long rate, long channels, long samples, std::optional<uint64_t> counter,
                 const std::optional<Bytes>& key);
  void streamAudio(bool udp, long rate, long channels, long samples, int remaining, int intervalMs);
  bool runCommand(const std::vector<std::string>& w);

  asio::io_context& io_;
  Options options_;
  core::Keypair identity_;
  tcp::acceptor acceptor_;
  std::optional<tcp::socket> heldSocket_;  // --not-listening
  std::shared_ptr<Connection> current_;
  int nextId_ = 1;
  bool quitting_ = false;

  std::optional<std::vector<EncodedPicture>> group_;
  std::size_t nextPicture_ = 0;
  uint32_t nextFrameId_ = 1;
  asio::steady_timer videoTimer_;

  std::optional<udp::socket> udp_;
  std::array<uint8_t, 32> udpKey_{};
  std::optional<udp::endpoint> udpPeer_;
  std::array<uint8_t, 2048> udpBuffer_{};
  udp::endpoint udpFrom_;
  Bytes udpLast_;  // the receiver's last datagram, as it came
  uint64_t udpCounter_ = 1;
  uint16_t nextSample_ = 0;
  asio::steady_timer audioTimer_{io_};
};

void Connection::start() {
  std::error_code ec;
  auto ep = socket_.remote_endpoint(ec);
  if (!ec) remote_ = ep;
  socket_.set_option(tcp::no_delay(true), ec);
  json::Value v = event("connected");
  v.set("conn", id_);
  v.set("from", remote_ ? remote_->address().to_string() + ":" + std::to_string(remote_->port()) : "");
  emit(v);

  const auto& prologue = peer_.options().prologue;
  handshake_ = core::NoiseHandshake::create(
      true, peer_.identity().privateKey.data(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(prologue.data()), prologue.size()));
  if (!handshake_) {
    close("handshake setup failed", false);
    return;
  }
  buffer_.resize(peer_.options().readBytes);
  holding_ = peer_.options().holdFromStart;
  read();
}

void Connection::read() {
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
    if (self->closed_) return;
    if (ec) {
      self->close(ec == asio::error::eof ? std::string("receiver closed the connection") : "read: " + ec.message(),
                  false);
      return;
    }
    self->reader_.append(std::span<const uint8_t>(self->buffer_.data(), n));
    while (!self->closed_) {
      auto frame = self->reader_.next();
      if (!frame) break;
      self->onFrame(*frame);
    }
    if (!self->closed_) self->read();
  });
}

void Connection::onFrame(const Bytes& frame) {
  if (handshake_) {
    if (!handshake_->readMessage(frame)) {
      json::Value v = event("refused");
      v.set("conn", id_);
      v.set("reason", "handshake: " + handshake_->error());
      emit(v);
      close("handshake failed", false);
      return;
    }
    handshakeEvent("in");
    if (peer_.options().handshakeClose == 1 && handshakeMessages_ == 1) {
      close("closed during the handshake", false);
      return;
    }
    advance();
    return;
  }
  if (!receiveCipher_) return;
  auto plain = receiveCipher_->decrypt(frame);
  if (!plain) {
    close("decryption failed", false);
    return;
  }
  json::Value v = describe(*plain);
  v.set("conn", id_);
  emit(v);
  if (!plain->empty() && (*plain)[0] == 3) peer_.onKeyframeRequest();
}

void Connection::advance() {
  while (handshake_ && !closed_) {
    switch (handshake_->action()) {
      case core::HandshakeAction::Write: {
        auto message = handshake_->writeMessage();
        if (!message) {
          close("handshake write failed", false);
          return;
        }
        queueFrame(core::makeFrame(*message));
        handshakeEvent("out");
        if (peer_.options().handshakeClose == 2) {
          // Let message 2 reach the wire first, then go.
          asio::post(socket_.get_executor(), [self = shared_from_this()] {
            self->close("closed during the handshake", false);
          });
          return;
        }
        break;
      }
      case core::HandshakeAction::Read:
        return;
      case core::HandshakeAction::Failed:
        close("handshake failed", false);
        return;
      case core::HandshakeAction::Split: {
        const auto remote = handshake_->remotePublicKey();
        auto ciphers = handshake_->split();
        handshake_.reset();
        if (!remote || !ciphers.send || !ciphers.receive) {
          close("split failed", false);
          return;
        }
        const auto& expected = peer_.options().expected;
        bool known = expected.empty();
        for (const auto& key : expected) known = known || std::equal(key.begin(), key.end(), remote->begin());
        if (!known) {
          json::Value v = event("refused");
          v.set("conn", id_);
          v.set("reason", "unexpected receiver key " + core::hexEncode(*remote));
          emit(v);
          close("unexpected receiver key", false);
          return;
        }
        sendCipher_ = std::move(ciphers.send);
        receiveCipher_ = std::move(ciphers.receive);
        json::Value v = event("authenticated");
        v.set("conn", id_);
        v.set("remote", core::hexEncode(*remote));
        emit(v);
        peer_.onAuthenticated(shared_from_this());
        return;
      }
    }
  }
}

bool Connection::sendMessage(const Bytes& message) {
  if (!authenticated()) return false;
  auto sealed = sendCipher_->encrypt(message);
  if (!sealed) return false;
  queueFrame(core::makeFrame(*sealed));
  return true;
}

void Connection::queueFrame(Bytes frame) {
  if (closed_) return;
  if (holding_) {
    held_.insert(held_.end(), frame.begin(), frame.end());
    return;
  }
  writes_.push_back(std::move(frame));
  if (!writing_) pump();
}

void Connection::flush(std::optional<std::size_t> bytes) {
  const std::size_t n = std::min(bytes.value_or(held_.size()), held_.size());
  Bytes piece(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
  if (!bytes) holding_ = false;
  if (closed_ || piece.empty()) return;
  writes_.push_back(std::move(piece));
  if (!writing_) pump();
}

void Connection::pump() {
  if (closed_ || writes_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  auto frame = std::make_shared<Bytes>(std::move(writes_.front()));
  writes_.pop_front();
  asio::async_write(socket_, asio::buffer(*frame), [self = shared_from_this(), frame](std::error_code ec, std::size_t) {
    if (self->closed_) return;
    if (ec) {
      self->close("write: " + ec.message(), false);
      return;
    }
    self->pump();
  });
}

void Connection::close(const std::string& reason, bool reset) {
  if (closed_) return;
  closed_ = true;
  std::error_code ec;
  if (reset) {
    socket_.set_option(asio::socket_base::linger(true, 0), ec);
  } else {
    socket_.shutdown(tcp::socket::shutdown_both, ec);
  }
  socket_.close(ec);
  writes_.clear();
  json::Value v = event("closed");
  v.set("conn", id_);
  v.set("reason", reason);
  emit(v);
}

bool MacPeer::listen(std::string* why) {
  std::error_code ec;
  const tcp::endpoint where(asio::ip::make_address(options_.address), options_.port);
  if (options_.notListening) {
    // Bound but not listening: the port stays ours and every connect is refused.
    heldSocket_.emplace(io_);
    heldSocket_->open(where.protocol(), ec);
    if (!ec) heldSocket_->bind(where, ec);
    if (ec) {
      *why = "bind: " + ec.message();
      return false;
    }
    json::Value v = event("ready");
    v.set("port", heldSocket_->local_endpoint(ec).port());
    v.set("public", core::hexEncode(identity_.publicKey));
    emit(v);
    return true;
  }
  acceptor_.open(where.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(where, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *why = "listen: " + ec.message();
    return false;
  }
  json::Value v = event("ready");
  v.set("port", acceptor_.local_endpoint(ec).port());
  v.set("public", core::hexEncode(identity_.publicKey));
  emit(v);
  if (!options_.noAccept) accept();
  return true;
}

void MacPeer::accept() {
  acceptor_.async_accept([this](std::error_code ec, tcp::socket socket) {
    if (ec) return;  // the acceptor was closed: quitting
    // The receiver holds one link; a new connection replaces the old one.
    current_ = std::make_shared<Connection>(*this, std::move(socket), nextId_++);
    current_->start();
    accept();
  });
}

void MacPeer::onAuthenticated(const std::shared_ptr<Connection>& conn) {
  if (conn != current_) return;
  std::string script = options_.onAuth;
  for (std::size_t start = 0; start < script.size();) {
    std::size_t end = script.find(';', start);
    if (end == std::string::npos) end = script.size();
    command(script.substr(start, end - start));
    start = end + 1;
  }
}

bool MacPeer::ensureVideo() {
  if (group_) return true;
  std::string why;
  group_ = encodeGroup(options_.video, &why);
  if (!group_) error("cannot encode video: " + why);
  return group_.has_value();
}

void MacPeer::sendOneFrame() {
  const EncodedPicture& picture = (*group_)[nextPicture_];
  nextPicture_ = (nextPicture_ + 1) % group_->size();
  const uint32_t frameId = nextFrameId_++;
  const uint64_t timestamp = monotonicUs();
  const std::size_t per = options_.fragmentBytes == 0 ? picture.data.size() : options_.fragmentBytes;
  const std::size_t count = std::max<std::size_t>(1, (picture.data.size() + per - 1) / std::max<std::size_t>(per, 1));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = i * per;
    const std::size_t to = std::min(picture.data.size(), from + per);
    Le m;
    m.u8(2).u32(frameId).u16(i).u16(count).u8(picture.keyframe ? 1 : 0).u64(timestamp);
    m.bytes.insert(m.bytes.end(), picture.data.begin() + static_cast<std::ptrdiff_t>(from),
                   picture.data.begin() + static_cast<std::ptrdiff_t>(to));
    current_->sendMessage(m.bytes);
  }
  json::Value v = event("sent");
  v.set("conn", current_->id());
  v.set("what", "frame");
  v.set("frameId", static_cast<int64_t>(frameId));
  v.set("timestampUs", static_cast<int64_t>(timestamp));
  v.set("keyframe", picture.keyframe);
  v.set("bytes", static_cast<int64_t>(picture.data.size()));
  v.set("fragments", static_cast<int64_t>(count));
  v.set("sha256", [&] {
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), picture.data.data(), picture.data.size());
    return core::hexEncode(digest);
  }());
  emit(v);
}

void MacPeer::sendVideo(int remaining, int fps) {
  if (remaining <= 0 || !current_ || !current_->authenticated()) return;
  sendOneFrame();
  if (remaining == 1) return;
  if (fps <= 0) {
    sendVideo(remaining - 1, fps);
    return;
  }
  videoTimer_.expires_after(std::chrono::microseconds(1000000 / fps));
  videoTimer_.async_wait([this, remaining, fps](std::error_code ec) {
    if (!ec) sendVideo(remaining - 1, fps);
  });
}

void MacPeer::startUdp(const Bytes& key) {
  std::error_code ec;
  if (udp_) udp_->close(ec);
  udp_.emplace(io_);
  // On the address the stream listens on, as a Mac's audio comes from the
  // address its stream was reached at.
  const udp::endpoint where(asio::ip::make_address(options_.address, ec), 0);
  if (!ec) udp_->open(where.protocol(), ec);
  if (!ec) udp_->bind(where, ec);
  if (ec) {
    error("udp: " + ec.message());
    udp_.reset();
    return;
  }
  std::copy(key.begin(), key.end(), udpKey_.begin());
  udpPeer_.reset();
  receiveUdp();
}

void MacPeer::receiveUdp() {
  udp::socket* socket = &*udp_;
  socket->async_receive_from(asio::buffer(udpBuffer_), udpFrom_, [this, socket](std::error_code ec, std::size_t n) {
    if (ec || !udp_ || &*udp_ != socket) return;
    udpPeer_ = udpFrom_;
    udpLast_.assign(udpBuffer_.begin(), udpBuffer_.begin() + static_cast<std::ptrdiff_t>(n));
    json::Value v = event("udp");
    v.set("bytes", static_cast<int64_t>(n));
    v.set("from", udpFrom_.address().to_string() + ":" + std::to_string(udpFrom_.port()));
    if (n >= 24) {
      std::array<uint8_t, 24> nonce{};
      std::copy(udpBuffer_.begin(), udpBuffer_.begin() + 8, nonce.begin());
      Bytes plain(n - 24);
      unsigned long long plainLength = 0;
      if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainLength, nullptr, udpBuffer_.data() + 8,
                                                     n - 8, nullptr, 0, nonce.data(), udpKey_.data()) == 0) {
        plain.resize(plainLength);
        const uint64_t counter = le(Bytes(udpBuffer_.begin(), udpBuffer_.begin() + 8), 0, 8);
        v.set("counter", static_cast<int64_t>(counter));
        v.set("counterText", std::to_string(counter));
        v.set("counterHex", core::hexEncode(std::span<const uint8_t>(udpBuffer_.data(), 8)));
        if (plain == Bytes{'H', 'I'}) {
          v.set("text", "HI");
        } else {
          v.set("hex", core::hexEncode(plain));
        }
      } else {
        v.set("opened", false);
      }
    } else {
      v.set("opened", false);
    }
    emit(v);
    receiveUdp();
  });
}

// An AudioPcm message that continues the running ramp of samples.
Bytes MacPeer::nextAudio(long rate, long channels, long samples) {
  Le m;
  m.u8(9).u32(static_cast<uint64_t>(rate)).u8(static_cast<uint64_t>(channels));
  for (long i = 0; i < samples; ++i) m.u16(nextSample_++);
  return m.bytes;
}

// One AudioPcm on the link or as a sealed datagram (counter: the next one
// unless given; key: the offer's unless given).
bool MacPeer::sendAudio(bool viaUdp, long rate, long channels, long samples, std::optional<uint64_t> counter,
                        const std::optional<Bytes>& key) {
  if (viaUdp ? (!udp_ || !udpPeer_) : (!current_ || !current_->authenticated())) return false;
  const uint16_t first = nextSample_;
  const Bytes plain = nextAudio(rate, channels, samples);
  json::Value v = event("sent");
  v.set("what", "audio");
  v.set("via", viaUdp ? "udp" : "link");
  v.set("first", static_cast<int64_t>(first));
  v.set("samples", static_cast<int64_t>(samples));
  if (!viaUdp) {
    if (!current_->sendMessage(plain)) return false;
    emit(v);
    return true;
  }
  const uint64_t n = counter.value_or(udpCounter_);
  udpCounter_ = std::max(udpCounter_, n + 1);
  Le head;
  head.u64(n);
  std::array<uint8_t, 24> nonce{};
  std::copy(head.bytes.begin(), head.bytes.end(), nonce.begin());
  Bytes datagram = head.bytes;
  datagram.resize(8 + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long sealed = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(datagram.data() + 8, &sealed, plain.data(), plain.size(), nullptr, 0,
                                             nullptr, nonce.data(), key ? key->data() : udpKey_.data());
  std::error_code ec;
  udp_->send_to(asio::buffer(datagram), *udpPeer_, 0, ec);
  if (ec) return false;
  v.set("counter", static_cast<int64_t>(n));
  emit(v);
  return true;
}

void MacPeer::streamAudio(bool viaUdp, long rate, long channels, long samples, int remaining, int intervalMs) {
  if (remaining <= 0 || quitting_) return;
  if (!sendAudio(viaUdp, rate, channels, samples, std::nullopt, std::nullopt)) {
    error("audio-stream stopped: no way to the receiver");
    return;
  }
  if (remaining == 1) {
    json::Value v = event("sent");
    v.set("what", "audio-stream");
    v.set("via", viaUdp ? "udp" : "link");
    emit(v);
    return;
  }
  audioTimer_.expires_after(std::chrono::milliseconds(intervalMs));
  audioTimer_.async_wait([=, this](std::error_code ec) {
    if (!ec) streamAudio(viaUdp, rate, channels, samples, remaining - 1, intervalMs);
  });
}

bool MacPeer::runCommand(const std::vector<std::string>& w) {
  const std::string& name = w[0];
  auto arg = [&](std::size_t i, long fallback) -> std::optional<long> {
    if (i >= w.size()) return fallback;
    return number(w[i]);
  };
  if (name == "quit") {
    quitting_ = true;
    std::error_code ec;
    acceptor_.close(ec);
    if (heldSocket_) heldSocket_->close(ec);
    if (current_) current_->close("quit", false);
    if (udp_) udp_->close(ec);
    videoTimer_.cancel();
    audioTimer_.cancel();
    return true;
  }
  if (name == "close") {
    if (!current_ || current_->closed() || w.size() != 2 || (w[1] != "orderly" && w[1] != "reset")) return false;
    current_->close(w[1] == "reset" ? "reset by the Mac" : "closed by the Mac", w[1] == "reset");
    return true;
  }
  if (name == "hold" || name == "flush") {
    if (!current_ || current_->closed()) return false;
    if (name == "hold") {
      current_->hold();
      return true;
    }
    const auto bytes = w.size() > 1 ? number(w[1]) : std::optional<long>();
    if (w.size() > 1 && (!bytes || *bytes < 0)) return false;
    current_->flush(bytes ? std::optional<std::size_t>(static_cast<std::size_t>(*bytes)) : std::nullopt);
    return true;
  }
  if (name == "raw-frame" || name == "bytes") {
    auto body = core::hexDecode(w.size() > 1 ? w[1] : "");
    if (!current_ || current_->closed() || !body) return false;
    if (name == "bytes") {
      current_->sendBytes(*body);
    } else {
      current_->sendRawFrame(*body);
    }
    return true;
  }
  if (name == "offer") {
    Bytes key(32);
    if (w.size() > 1) {
      auto given = core::hexDecode(w[1]);
      if (!given || given->size() != 32) return false;
      key = *given;
    } else {
      randombytes_buf(key.data(), key.size());
    }
    if (!current_ || !current_->authenticated()) return false;
    startUdp(key);
    if (!udp_) return false;
    std::error_code ec;
    const uint16_t port = udp_->local_endpoint(ec).port();
    Le m;
    m.u8(10).u16(port).raw(key);
    json::Value v = event("offer");
    v.set("port", port);
    v.set("key", core::hexEncode(key));
    emit(v);
    return current_->sendMessage(m.bytes);
  }
  if (name == "udp-audio") {
    const auto rate = arg(1, 48000), channels = arg(2, 2), samples = arg(3, 480);
    if (!rate || !channels || !samples || *samples < 0) return false;
    std::optional<uint64_t> counter;
    if (w.size() > 4) {
      char* end = nullptr;
      counter = std::strtoull(w[4].c_str(), &end, 10);
      if (*end != '\0') return false;
    }
    std::optional<Bytes> key;
    if (w.size() > 5) {
      key = core::hexDecode(w[5]);
      if (!key || key->size() != 32) return false;
    }
    return sendAudio(true, *rate, *channels, *samples, counter, key);
  }
  if (name == "audio-stream") {
    const auto rate = arg(2, 48000), channels = arg(3, 2), samples = arg(4, 480), messages = arg(5, 1),
               interval = arg(6, 10);
    if (w.size() < 2 || (w[1] != "link" && w[1] != "udp") || !rate || !channels || !samples || *samples < 0 ||
        !messages || *messages < 1 || !interval || *interval < 0) {
      return false;
    }
    audioTimer_.cancel();
    streamAudio(w[1] == "udp", *rate, *channels, *samples, static_cast<int>(*messages), static_cast<int>(*interval));
    return true;
  }
  if (name == "udp-raw") {
    auto body = core::hexDecode(w.size() > 1 ? w[1] : "");
    if (!body || !udp_ || !udpPeer_) return false;
    std::error_code ec;
    udp_->send_to(asio::buffer(*body), *udpPeer_, 0, ec);
    return !ec;
  }
  if (name == "reflect") {
    if (!udp_ || !udpPeer_ || udpLast_.empty()) return false;
    std::error_code ec;
    udp_->send_to(asio::buffer(udpLast_), *udpPeer_, 0, ec);
    return !ec;
  }

  if (!current_ || !current_->authenticated()) return false;
  if (name == "config") {
    const auto width = arg(1, options_.video.width), height = arg(2, options_.video.height),
               hz = arg(3, options_.video.fps), version = arg(4, 1), codec = arg(5, 1), reserved = arg(6, 0);
    if (!width || !height || !hz || !version || !codec || !reserved) return false;
    Le m;
    m.u8(1).u8(static_cast<uint64_t>(*version)).u16(static_cast<uint64_t>(*width))
        .u16(static_cast<uint64_t>(*height)).u16(static_cast<uint64_t>(*hz)).u32(static_cast<uint64_t>(*reserved))
        .u8(static_cast<uint64_t>(*codec));
    return current_->sendMessage(m.bytes);
  }
  if (name == "picture") {
    const auto width = arg(1, 0), height = arg(2, 0);
    const std::string pattern = w.size() > 3 ? w[3] : options_.video.pattern;
    if (!width || !height || *width < 16 || *height < 16 || *width > 4096 || *height > 4096 || *width % 2 != 0 ||
        *height % 2 != 0 || !knownPattern(pattern)) {
      return false;
    }
    VideoSettings settings = options_.video;
    settings.width = static_cast<int>(*width);
    settings.height = static_cast<int>(*height);
    settings.pattern = pattern;
    std::string why;
    auto group = encodeGroup(settings, &why);
    if (!group) {
      error("cannot encode video: " + why);
      return false;
    }
    videoTimer_.cancel();
    group_ = std::move(group);
    nextPicture_ = 0;
    return true;
  }
  if (name == "video") {
    const auto frames = arg(1, 1), fps = arg(2, 0);
    if (!frames || !fps || *frames < 1 || !ensureVideo()) return false;
    videoTimer_.cancel();
    sendVideo(static_cast<int>(*frames), static_cast<int>(*fps));
    return true;
  }
  if (name == "stats") {
    if (w.size() != 6) return false;
    Le m;
    m.u8(8);
    for (std::size_t i = 1; i < 6; ++i) {
      const auto v = number(w[i]);
      if (!v) return false;
      m.u32(static_cast<uint64_t>(*v));
    }
    return current_->sendMessage(m.bytes);
  }
  if (name == "audio") {
    const auto rate = arg(1, 48000), channels = arg(2, 2), samples = arg(3, 480);
    if (!rate || !channels || !samples || *samples < 0) return false;
    return sendAudio(false, *rate, *channels, *samples, std::nullopt, std::nullopt);
  }
  if (name == "raw") {
    auto body = core::hexDecode(w.size() > 1 ? w[1] : "");
    return body && current_->sendMessage(*body);
  }
  return false;
}

void MacPeer::command(const std::string& line) {
  const auto w = words(line);
  if (w.empty()) return;
  if (runCommand(w)) {
    json::Value v = event("ok");
    v.set("command", w[0]);
    emit(v);
  } else {
    error("cannot run: " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: zv_mac_peer [--port n] [--key hex] [--expect hex]... [--prologue text] "
                         "[--address ip] [--handshake-close 1|2] [--not-listening] [--no-accept] [--hold] [--read-bytes n] [--width w] [--height h] "
                         "[--gop n] [--fps n] [--fragment-bytes n] [--pattern name] [--on-auth \"cmd; cmd\"]\n");
    return 2;
  }
  if (!core::cryptoInit()) {
    std::fprintf(stderr, "libsodium cannot be initialised\n");
    return 1;
  }
  core::Keypair identity = core::generateKeypair();
  if (options->privateKey) {
    auto pair = core::keypairFromPrivate(options->privateKey->data());
    if (!pair) return 2;
    identity = *pair;
    core::secureWipe(options->privateKey->data(), options->privateKey->size());
  }

  asio::io_context io;
  MacPeer peer(io, std::move(*options), identity);
  std::string why;
  if (!peer.listen(&why)) {
    error(why);
    return 1;
  }
  auto work = asio::make_work_guard(io);
  std::thread network([&io] { io.run(); });

  for (std::string line; std::getline(std::cin, line);) {
    if (line == "quit") break;
    asio::post(io, [&peer, line] { peer.command(line); });
  }
  asio::post(io, [&peer] { peer.command("quit"); });
  work.reset();
  network.join();
  emit(event("bye"));
  return 0;
}
