// The peer link between two PeerManagers in one process over loopback, each
// with its own network thread, paired beforehand:
//   RoundTrip      a small priority message (Key) sent by a, echoed by b's
//                  message callback, back at a: median and p99 in us
//   KeyStream      one-way Key messages per second
//   ClipChunks     one-way ClipChunk throughput (32 KiB as the clipboard
//                  sends them, and the largest chunk a frame can carry)
// and, in the same run, what plain TCP over loopback does with frames of the
// same sizes (no encryption, no messages, one thread each side), the bound
// the link is measured against:
//   RawTcpKeys     frames of a Key message's size, written in 64 KiB batches
//   RawTcpChunks   frames of those ClipChunk messages' sizes, one write each

#include <benchmark/benchmark.h>

#include "zorvane/core/asio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <pthread.h>
#include <time.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zorvane/core/crypto.h"
#include "zorvane/core/frame.h"
#include "zorvane/core/message.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_store.h"

#include "bench/support/peer_node.h"
#include "bench/support/run_length.h"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

// One paired, online pair for every benchmark of the run.
struct Link {
  Link() : a("alpha"), b("beta") {
    bench::trustEachOther(a, b);

    core::PeerCallbacks ca;
    ca.onMessage = [this](const std::string&, const core::Message& m) {
      if (m.type == core::MsgType::Key) echoes.fetch_add(1, std::memory_order_release);
    };
    ca.onPeerConnected = [this](const std::string&) { online.fetch_add(1); };
    core::PeerCallbacks cb;
    cb.onMessage = [this](const std::string& from, const core::Message& m) {
      if (echo.load(std::memory_order_relaxed)) {
        b.manager->send(from, m);
      } else if (m.type == core::MsgType::ClipChunk) {
        bytes.fetch_add(m.fields.empty() ? 0 : m.fields[0].value.size(), std::memory_order_release);
        received.fetch_add(1, std::memory_order_release);
      } else {
        received.fetch_add(1, std::memory_order_release);
      }
    };
    cb.onPeerConnected = [this](const std::string&) { online.fetch_add(1); };
    a.start(std::move(ca));
    b.start(std::move(cb));
    bench::connectAndWait(a, b, online);
  }

  // Waits until b has counted `target` messages.
  void awaitReceived(uint64_t target) {
    while (received.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }

  bench::PeerNode a, b;
  std::atomic<int> online{0};
  std::atomic<bool> echo{false};
  std::atomic<uint64_t> echoes{0};
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> bytes{0};
};

// CPU time a thread has used, in microseconds: the per-message cost of each
// network thread, which holds still when the machine is busy and the
// throughput figures do not.
double cpuUs(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}
double threadCpuUs(std::thread& thread) {
  clockid_t clock;
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0;
  return cpuUs(clock);
}

// Adds the sending and the receiving network threads' CPU time per message
// over the benchmark's run to its counters.
class CpuPerMessage {
 public:
  explicit CpuPerMessage(Link& l) : link_(l), a_(threadCpuUs(l.a.thread)), b_(threadCpuUs(l.b.thread)) {}
  void report(benchmark::State& state, double messages) {
    if (messages <= 0) return;
    state.counters["send_cpu_us"] = (threadCpuUs(link_.a.thread) - a_) / messages;
    state.counters["recv_cpu_us"] = (threadCpuUs(link_.b.thread) - b_) / messages;
  }

 private:
  Link& link_;
  double a_;
  double b_;
};

Link& link() {
  static Link* l = new Link();  // lives for the process; its threads end with it
  return *l;
}

void RoundTrip(benchmark::State& state) {
  Link& l = link();
  l.echo = true;
  core::Message key(core::MsgType::Key);
  key.setU64(1, 0x41).setU64(2, 1).setU64(15, 7);
  std::vector<double> samples;
  for (auto _ : state) {
    const uint64_t before = l.echoes.load(std::memory_order_acquire);
    const auto start = Clock::now();
    l.a.manager->send(l.b.id, key);
    while (l.echoes.load(std::memory_order_acquire) == before) {
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    samples.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  l.echo = false;
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
}
BENCHMARK(RoundTrip)->UseManualTime()->Apply(bench::iterations<20000>);

void KeyStream(benchmark::State& state) {
  Link& l = link();
  const int batch = static_cast<int>(state.range(0));
  core::Message key(core::MsgType::Key);
  key.setU64(1, 0x41).setU64(2, 1).setU64(15, 7);
  std::vector<core::Message> messages;
  CpuPerMessage cpu(l);
  for (auto _ : state) {
    // The messages are the caller's: made outside the measured time, so the
    // figure is the link's alone.
    state.PauseTiming();
    messages.assign(static_cast<std::size_t>(batch), key);
    state.ResumeTiming();
    const uint64_t target = l.received.load() + static_cast<uint64_t>(batch);
    for (core::Message& m : messages) l.a.manager->send(l.b.id, std::move(m));
    l.awaitReceived(target);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  cpu.report(state, static_cast<double>(state.iterations()) * batch);
}
BENCHMARK(KeyStream)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void ClipChunks(benchmark::State& state) {
  Link& l = link();
  const auto chunkBytes = static_cast<std::size_t>(state.range(0));
  const int batch = 256;
  core::Message chunk(core::MsgType::ClipChunk);
  chunk.setBytes(44, std::vector<uint8_t>(chunkBytes, 0x5A));
  std::vector<core::Message> messages;
  CpuPerMessage cpu(l);
  for (auto _ : state) {
    state.PauseTiming();
    messages.assign(batch, chunk);
    state.ResumeTiming();
    const uint64_t target = l.received.load() + batch;
    for (core::Message& m : messages) l.a.manager->send(l.b.id, std::move(m));
    l.awaitReceived(target);
  }
  state.SetBytesProcessed(state.iterations() * batch * static_cast<int64_t>(chunkBytes));
  cpu.report(state, static_cast<double>(state.iterations()) * batch);
}
// 65508 value bytes make the largest message a frame carries (65519 encoded).
BENCHMARK(ClipChunks)->Arg(32768)->Arg(65508)->UseRealTime()->Unit(benchmark::kMillisecond);

// Frame sizes on the wire of the link's messages: the encoded message plus
// the authentication tag.
constexpr std::size_t kTagBytes = 16;
std::size_t keyFramePayload() {
  core::Message key(core::MsgType::Key);
  key.setU64(1, 0x41).setU64(2, 1).setU64(15, 7);
  return key.encodedSize() + kTagBytes;
}
std::size_t chunkFramePayload(std::size_t valueBytes) {
  return core::Message::kHeaderSize + core::Message::kFieldHeaderSize + valueBytes + kTagBytes;
}

// A loopback TCP connection whose receiving thread splits the stream into
// frames and counts them.
struct RawTcp {
  RawTcp() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    sender = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sender < 0 || ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) std::abort();
    receiver = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (receiver < 0) std::abort();
    const int one = 1;  // as the link sets it
    ::setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    thread = std::thread([this] { receive(); });
  }
  ~RawTcp() {
    ::shutdown(sender, SHUT_RDWR);
    thread.join();
    ::close(sender);
    ::close(receiver);
  }

  void receive() {
    std::vector<uint8_t> buffer(1 << 17);
    std::size_t filled = 0;
    for (;;) {
      const ssize_t n = ::read(receiver, buffer.data() + filled, buffer.size() - filled);
      if (n <= 0) return;
      filled += static_cast<std::size_t>(n);
      std::size_t at = 0;
      uint64_t count = 0;
      while (filled - at >= 2) {
        const std::size_t length = (std::size_t{buffer[at]} << 8) | buffer[at + 1];
        if (filled - at - 2 < length) break;
        at += 2 + length;
        ++count;
      }
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(at),
                buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
      filled -= at;
      if (count) frames.fetch_add(count, std::memory_order_release);
    }
  }

  void writeAll(const std::vector<uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(sender, bytes.data() + at, bytes.size() - at);
      if (n <= 0) std::abort();
      at += static_cast<std::size_t>(n);
    }
  }

  void awaitFrames(uint64_t target) {
    while (frames.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }

  int sender = -1;
  int receiver = -1;
  std::atomic<uint64_t> frames{0};
  std::thread thread;
};

void RawTcpKeys(benchmark::State& state) {
  RawTcp raw;
  const int batch = static_cast<int>(state.range(0));
  const std::vector<uint8_t> frame = core::makeFrame(std::vector<uint8_t>(keyFramePayload(), 0x5A));
  std::vector<uint8_t> write;
  const double send0 = cpuUs(CLOCK_THREAD_CPUTIME_ID);
  const double recv0 = threadCpuUs(raw.thread);
  for (auto _ : state) {
    const uint64_t target = raw.frames.load() + static_cast<uint64_t>(batch);
    for (int i = 0; i < batch; ++i) {
      write.insert(write.end(), frame.begin(), frame.end());
      if (write.size() + frame.size() > 65536 || i + 1 == batch) {
        raw.writeAll(write);
        write.clear();
      }
    }
    raw.awaitFrames(target);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  const double frames = static_cast<double>(state.iterations()) * batch;
  state.counters["send_cpu_us"] = (cpuUs(CLOCK_THREAD_CPUTIME_ID) - send0) / frames;
  state.counters["recv_cpu_us"] = (threadCpuUs(raw.thread) - recv0) / frames;
}
BENCHMARK(RawTcpKeys)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void RawTcpChunks(benchmark::State& state) {
  RawTcp raw;
  const auto chunkBytes = static_cast<std::size_t>(state.range(0));
  const int batch = 256;
  const std::vector<uint8_t> frame = core::makeFrame(std::vector<uint8_t>(chunkFramePayload(chunkBytes), 0x5A));
  const double send0 = cpuUs(CLOCK_THREAD_CPUTIME_ID);
  const double recv0 = threadCpuUs(raw.thread);
  for (auto _ : state) {
    const uint64_t target = raw.frames.load() + batch;
    for (int i = 0; i < batch; ++i) raw.writeAll(frame);
    raw.awaitFrames(target);
  }
  state.SetBytesProcessed(state.iterations() * batch * static_cast<int64_t>(chunkBytes));
  const double frames = static_cast<double>(state.iterations()) * batch;
  state.counters["send_cpu_us"] = (cpuUs(CLOCK_THREAD_CPUTIME_ID) - send0) / frames;
  state.counters["recv_cpu_us"] = (threadCpuUs(raw.thread) - recv0) / frames;
}
BENCHMARK(RawTcpChunks)->Arg(32768)->Arg(65508)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
