// Noise session costs: full XX handshakes (both sides in one process, from
// creation to split) and transport seal-and-open throughput per frame size.

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "zorvane/core/crypto.h"
#include "zorvane/core/noise.h"

namespace {

using namespace zorvane::core;

constexpr std::string_view kPrologue = "Tefmbqp/4|9|_kzghzgj._rgi";

std::span<const uint8_t> prologueBytes() {
  return {reinterpret_cast<const uint8_t*>(kPrologue.data()), kPrologue.size()};
}

void fullHandshake(const Keypair& a, const Keypair& b, CipherPair& outA, CipherPair& outB) {
  auto initiator = NoiseHandshake::create(false, a.privateKey.data(), prologueBytes());
  auto responder = NoiseHandshake::create(true, b.privateKey.data(), prologueBytes());
  auto m1 = initiator->writeMessage();
  responder->readMessage(*m1);
  auto m2 = responder->writeMessage();
  initiator->readMessage(*m2);
  auto m3 = initiator->writeMessage();
  responder->readMessage(*m3);
  benchmark::DoNotOptimize(pairingCode(initiator->handshakeHash()));
  outA = initiator->split();
  outB = responder->split();
}

void BM_FullHandshake(benchmark::State& state) {
  Keypair a = generateKeypair();
  Keypair b = generateKeypair();
  for (auto _ : state) {
    CipherPair x, y;
    fullHandshake(a, b, x, y);
    if (!x.send || !y.receive) state.SkipWithError("handshake failed");
    benchmark::DoNotOptimize(x.send.get());
  }
  state.counters["handshakes/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullHandshake)->Unit(benchmark::kMicrosecond);

// One frame sealed by one side and opened by the other per iteration; bytes
// counted once (the plaintext), so MB/s is the link's payload rate.
void BM_TransportSealOpen(benchmark::State& state) {
  Keypair a = generateKeypair();
  Keypair b = generateKeypair();
  CipherPair x, y;
  fullHandshake(a, b, x, y);
  std::vector<uint8_t> plain(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    auto sealed = x.send->encrypt(plain);
    auto opened = y.receive->decrypt(*sealed);
    if (!opened) state.SkipWithError("frame refused");
    benchmark::DoNotOptimize(opened->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TransportSealOpen)->Arg(64)->Arg(1024)->Arg(65519);

}  // namespace
