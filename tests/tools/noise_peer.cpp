// One side of a Noise session over standard input and output, for the
// interoperability test: frames are a 2-byte big-endian length and the bytes.
//
//   noise_peer <initiator|responder> <prologue> <private key hex>
//
// Runs the handshake, then echoes every transport frame it receives back
// through its own send cipher until standard input ends. Reports on standard
// error, one "name=value" line each: public, remote, hash, code, and error on
// failure. Exit codes: 0 done, 1 bad arguments or I/O, 2 handshake refused,
// 3 transport frame refused.

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/crypto.h"
#include "zorvane/core/noise.h"

using namespace zorvane::core;

namespace {

bool readAll(int fd, uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::vector<uint8_t>> readFrame() {
  uint8_t header[2];
  if (!readAll(0, header, 2)) return std::nullopt;
  std::vector<uint8_t> body((std::size_t{header[0]} << 8) | header[1]);
  if (!readAll(0, body.data(), body.size())) return std::nullopt;
  return body;
}

bool writeFrame(const std::vector<uint8_t>& body) {
  if (body.size() > 0xFFFF) return false;
  const uint8_t header[2] = {static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  return writeAll(1, header, 2) && writeAll(1, body.data(), body.size());
}

void report(const char* name, const std::string& value) { std::fprintf(stderr, "%s=%s\n", name, value.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: noise_peer <initiator|responder> <prologue> <private key hex>\n");
    return 1;
  }
  const std::string role = argv[1];
  const std::string prologueText = argv[2];
  auto privateKey = hexDecode(argv[3]);
  if ((role != "initiator" && role != "responder") || !privateKey || privateKey->size() != 32) {
    std::fprintf(stderr, "bad arguments\n");
    return 1;
  }
  auto pair = keypairFromPrivate(privateKey->data());
  report("public", hexEncode(pair->publicKey));

  const std::vector<uint8_t> prologue(prologueText.begin(), prologueText.end());
  auto handshake = NoiseHandshake::create(role == "responder", privateKey->data(), prologue);
  secureWipe(privateKey->data(), privateKey->size());
  if (!handshake) return 1;

  for (;;) {
    HandshakeAction action = handshake->action();
    if (action == HandshakeAction::Write) {
      auto message = handshake->writeMessage();
      if (!message) {
        report("error", handshake->error());
        return 2;
      }
      if (!writeFrame(*message)) return 1;
    } else if (action == HandshakeAction::Read) {
      auto message = readFrame();
      if (!message) return 1;
      if (!handshake->readMessage(*message)) {
        report("error", handshake->error());
        return 2;
      }
    } else if (action == HandshakeAction::Split) {
      break;
    } else {
      report("error", "handshake failed");
      return 2;
    }
  }

  report("remote", hexEncode(*handshake->remotePublicKey()));
  auto hash = handshake->handshakeHash();
  report("hash", hexEncode(hash));
  report("code", pairingCode(hash));
  CipherPair ciphers = handshake->split();
  handshake.reset();
  std::fflush(stderr);

  while (auto frame = readFrame()) {
    auto plain = ciphers.receive->decrypt(*frame);
    if (!plain) {
      report("error", "transport frame refused");
      return 3;
    }
    auto sealed = ciphers.send->encrypt(*plain);
    if (!sealed || !writeFrame(*sealed)) return 1;
  }
  return 0;
}
