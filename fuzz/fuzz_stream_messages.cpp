// Every decoder of the receiver's stream messages and the fragment assembler
// over arbitrary bytes. What decodes must agree with the bytes it came from
// (fields read back at their offsets, little-endian), and the assembler must
// hand out only frames whose bytes are exactly the payloads it was fed.
//
// The input is read twice: whole, as one message for every decoder; then as a
// run of messages, each prefixed by a one-byte length, all fed to one
// assembler. A model of the assembler alongside checks each completed frame.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "ravozerade/src/stream/fragment_assembler.h"
#include "ravozerade/src/stream/stream_messages.h"

using namespace zorvane::ravozerade;

namespace {

uint64_t le(std::span<const uint8_t> m, std::size_t at, std::size_t n) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(m[at + i]) << (8 * i);
  return v;
}

void checkDecoders(std::span<const uint8_t> m) {
  const auto type = peekType(m);
  if (type.has_value() != (!m.empty() && m[0] >= 1 && m[0] <= 10)) std::abort();

  if (auto c = parseVideoConfig(m)) {
    if (m.size() < 13 || m[0] != 1 || m[1] != 1 || m[12] != 1) std::abort();
    if (c->width != le(m, 2, 2) || c->height != le(m, 4, 2) || c->refreshHz != le(m, 6, 2) ||
        c->reserved != le(m, 8, 4) || c->width < 16 || c->height < 16 || c->codec != 1) {
      std::abort();
    }
  }
  if (auto s = parseStats(m)) {
    if (m.size() < 21 || m[0] != 8) std::abort();
    if (s->latencyMedianUs != le(m, 1, 4) || s->latencyP95Us != le(m, 5, 4) || s->bitrateKbps != le(m, 9, 4) ||
        s->fps != le(m, 13, 4) || s->framesDropped != le(m, 17, 4)) {
      std::abort();
    }
  }
  if (auto a = parseAudioPcm(m)) {
    if (m.size() < 8 || m[0] != 9 || (m.size() - 6) % 2 != 0) std::abort();
    if (a->sampleRate < 8000 || a->sampleRate > 192000 || (a->channels != 1 && a->channels != 2)) std::abort();
    if (a->sampleRate != le(m, 1, 4) || a->channels != m[5] || a->samples.size() != (m.size() - 6) / 2) std::abort();
    for (std::size_t i = 0; i < a->samples.size(); ++i) {
      if (static_cast<uint16_t>(a->samples[i]) != le(m, 6 + 2 * i, 2)) std::abort();
    }
  }
  if (auto o = parseAudioUdpOffer(m)) {
    if (m.size() != 35 || m[0] != 10 || o->port != le(m, 1, 2)) std::abort();
    for (std::size_t i = 0; i < 32; ++i) {
      if (o->key[i] != m[3 + i]) std::abort();
    }
  }
}

// The assembler's rules, kept the plain way.
struct Model {
  bool inProgress = false;
  uint32_t id = 0;
  uint16_t received = 0;
  uint16_t count = 0;
  uint64_t timestamp = 0;
  bool keyframe = false;
  std::vector<uint8_t> data;

  std::optional<EncodedFrame> push(std::span<const uint8_t> m) {
    if (m.size() < 18 || m[0] != 2) return std::nullopt;
    const auto fid = static_cast<uint32_t>(le(m, 1, 4));
    const auto index = static_cast<uint16_t>(le(m, 5, 2));
    const auto n = static_cast<uint16_t>(le(m, 7, 2));
    if (n < 1 || n > 1024 || index >= n) return std::nullopt;
    if (index == 0) {
      inProgress = true;
      id = fid;
      received = 0;
      count = n;
      timestamp = le(m, 10, 8);
      keyframe = (m[9] & 1) != 0;
      data.clear();
    } else if (!inProgress) {
      return std::nullopt;
    } else if (fid != id || index != received || n != count) {
      inProgress = false;
      return std::nullopt;
    }
    data.insert(data.end(), m.begin() + 18, m.end());
    if (++received != count) return std::nullopt;
    inProgress = false;
    return EncodedFrame{id, timestamp, keyframe, data};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  checkDecoders(input);

  FragmentAssembler assembler;
  Model model;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    const auto message = input.subspan(at + 1, length);
    at += 1 + length;
    checkDecoders(message);
    auto got = assembler.push(message);
    auto want = model.push(message);
    if (got.has_value() != want.has_value()) std::abort();
    if (got && (got->frameId != want->frameId || got->timestampUs != want->timestampUs ||
                got->keyframe != want->keyframe || got->data != want->data)) {
      std::abort();
    }
    if (assembler.inProgress() != model.inProgress) std::abort();
  }
  return 0;
}
