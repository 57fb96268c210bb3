// Encode plus decode of the two message shapes that dominate the link: Key
// events (many tiny messages) and clipboard chunks (few large ones), and the
// stream framing around them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "zorvane/core/frame.h"
#include "zorvane/core/message.h"

namespace zorvane::core {
namespace {

Message keyMessage() {
  Message m(MsgType::Key);
  m.setU64(30, 7).setU64(31, 0x04).setU64(32, 1).setU64(15, 12);
  return m;
}

Message clipChunk(std::size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 13);
  Message m(MsgType::ClipChunk);
  m.setBytes(40, std::vector<uint8_t>(32, 0xAB)).setU64(43, 0).setBytes(44, data);
  return m;
}

void roundTrip(benchmark::State& state, const Message& m) {
  const std::size_t wireSize = m.encode().size();
  for (auto _ : state) {
    std::vector<uint8_t> wire = m.encode();
    benchmark::DoNotOptimize(wire.data());
    auto decoded = Message::decode(wire);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wireSize));
}

void BM_KeyEncodeDecode(benchmark::State& state) { roundTrip(state, keyMessage()); }
BENCHMARK(BM_KeyEncodeDecode);

void BM_ClipChunk64KiBEncodeDecode(benchmark::State& state) { roundTrip(state, clipChunk(64 * 1024)); }
BENCHMARK(BM_ClipChunk64KiBEncodeDecode);

// A connection's receive path: bytes arrive in socket-sized pieces and are
// cut into frames. The payload size is the argument.
void BM_FrameReader(benchmark::State& state) {
  const auto payloadSize = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> frame = makeFrame(std::vector<uint8_t>(payloadSize, 0x5A));
  std::vector<uint8_t> stream;
  while (stream.size() < 256 * 1024) stream.insert(stream.end(), frame.begin(), frame.end());
  const std::size_t framesPerPass = stream.size() / frame.size();
  constexpr std::size_t kReadSize = 16 * 1024;

  FrameReader reader;
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < stream.size(); pos += kReadSize) {
      const std::size_t n = std::min(kReadSize, stream.size() - pos);
      reader.append(std::span(stream.data() + pos, n));
      while (auto f = reader.next()) benchmark::DoNotOptimize(f->data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(framesPerPass));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_FrameReader)->Arg(40)->Arg(1024)->Arg(32 * 1024 + 64)->Arg(65535);

void BM_MakeFrame(benchmark::State& state) {
  const std::vector<uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    auto f = makeFrame(payload);
    benchmark::DoNotOptimize(f.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MakeFrame)->Arg(40)->Arg(65535);

// For scale: a plain copy of the same amount, the memory speed framing aims at.
void BM_MemcpyReference(benchmark::State& state) {
  const std::vector<uint8_t> src(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    std::vector<uint8_t> dst(src);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemcpyReference)->Arg(65535);

}  // namespace
}  // namespace zorvane::core
