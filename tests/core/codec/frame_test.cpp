/*
 * Checks the length-prefixed framing. makeFrame puts a two-byte big-endian length before a
 * payload, and FrameReader buffers appended bytes, yielding whole payloads in order through next
 * or nextView. The reader keeps a consumed offset into its buffer. An append that finds everything
 * consumed starts a fresh buffer, and consuming more than kCompactAfter bytes (65536 here) drops
 * the consumed part. prepare and commit let a caller write straight into the buffer.
 */
#include "zorvane/core/frame.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <span>
#include <vector>

namespace zorvane::core {
namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic bytes seed + 7i, wrapping mod 256.
Bytes pattern(std::size_t n, uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Calls next until it returns an empty optional.
std::vector<Bytes> drain(FrameReader& r) {
  std::vector<Bytes> out;
  while (auto f = r.next()) out.push_back(std::move(*f));
  return out;
}

TEST(FrameTest, MakeFrameWritesBigEndianLengthThenPayload) {
  // 255/256 and 65535 cover both prefix bytes and the largest two-byte length.
  for (std::size_t n : {0u, 1u, 255u, 256u, 4097u, 65535u}) {
    SCOPED_TRACE(n);
    const Bytes payload = pattern(n, 3);
    const Bytes frame = makeFrame(payload);
    ASSERT_EQ(frame.size(), n + 2);
    EXPECT_EQ(frame[0], static_cast<uint8_t>(n >> 8));
    EXPECT_EQ(frame[1], static_cast<uint8_t>(n & 0xFF));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + 2));
  }
}

TEST(FrameTest, EmptyPayloadIsTwoZeroBytesAndReadsBackEmpty) {
  EXPECT_EQ(makeFrame(Bytes{}), (Bytes{0, 0}));
  FrameReader r;
  r.append(Bytes{0, 0});
  auto f = r.next();
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->empty());
  EXPECT_FALSE(r.next());
}

TEST(FrameTest, FrameSplitOverThreeAppendsComesOutWholeAfterTheLast) {
  const Bytes payload = pattern(300, 9);
  const Bytes frame = makeFrame(payload);
  // The 300-byte payload makes a 302-byte frame. Each split appends [0,a), [a,b) and [b,end).
  struct Split {
    const char* name;
    std::size_t a, b;  // cut points
  };
  const std::vector<Split> splits = {
      {"inside the length prefix", 1, 2},
      {"after the prefix, inside the payload", 2, 150},
      {"both inside the payload", 10, 301},
      {"last append is the final byte", 100, 301},
  };
  for (const auto& s : splits) {
    SCOPED_TRACE(s.name);
    FrameReader r;
    r.append(std::span(frame).subspan(0, s.a));
    EXPECT_FALSE(r.next());
    r.append(std::span(frame).subspan(s.a, s.b - s.a));
    EXPECT_FALSE(r.next());
    EXPECT_EQ(r.consumedBytes(), 0u) << "an incomplete frame must consume nothing";
    r.append(std::span(frame).subspan(s.b));
    auto f = r.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, payload);
    EXPECT_FALSE(r.next());
  }
}

TEST(FrameTest, TwoFramesInOneAppendComeOutInOrder) {
  const Bytes a = pattern(5, 1), b = pattern(70, 2);
  Bytes stream = makeFrame(a);
  const Bytes fb = makeFrame(b);
  stream.insert(stream.end(), fb.begin(), fb.end());
  FrameReader r;
  r.append(stream);
  EXPECT_EQ(drain(r), (std::vector<Bytes>{a, b}));
}

// Every way of cutting a small stream in two (and a sweep of three-way cuts)
// yields the same frames.
TEST(FrameTest, AnySplitOfAStreamYieldsTheSameFrames) {
  // An empty payload and a 260-byte one, whose length uses the high prefix byte, sit among short
  // ones.
  const std::vector<Bytes> payloads = {pattern(3, 1), {}, pattern(1, 2), pattern(260, 3), pattern(2, 4)};
  Bytes stream;
  for (const auto& p : payloads) {
    const Bytes f = makeFrame(p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (std::size_t i = 0; i <= stream.size(); ++i) {
    // j steps by 7 to keep the three-way sweep small, while every i still gets a first cut.
    for (std::size_t j = i; j <= stream.size(); j += 7) {
      FrameReader r;
      std::vector<Bytes> got;
      for (auto piece : {std::span(stream).subspan(0, i), std::span(stream).subspan(i, j - i),
                         std::span(stream).subspan(j)}) {
        r.append(piece);
        for (auto& f : drain(r)) got.push_back(std::move(f));
      }
      ASSERT_EQ(got, payloads) << "cuts at " << i << " and " << j;
    }
  }
}

// After one 102-byte frame the buffer is fully consumed, so the next append holds only its 3
// bytes. {0,3,'a'} announces three bytes, completed by 'b','c'.
TEST(FrameTest, AppendAfterEverythingWasConsumedStartsAFreshBuffer) {
  FrameReader r;
  r.append(makeFrame(pattern(100, 1)));
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.consumedBytes(), 102u);
  r.append(Bytes{0, 3, 'a'});
  EXPECT_EQ(r.consumedBytes(), 0u);
  EXPECT_EQ(r.bufferedBytes(), 3u);
  EXPECT_FALSE(r.next());
  r.append(Bytes{'b', 'c'});
  EXPECT_EQ(r.next(), (Bytes{'a', 'b', 'c'}));
}

TEST(FrameTest, CompactionAfterMoreThan64KiBKeepsFramesUnchanged) {
  // Frames back to back, never fully drained (a partial frame always waits
  // behind them), so only compaction can keep the buffer small.
  const std::vector<Bytes> payloads = {pattern(30000, 1), pattern(30000, 2), pattern(30000, 3), pattern(10, 4)};
  Bytes stream;
  for (const auto& p : payloads) {
    const Bytes f = makeFrame(p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const std::size_t tail = 5;  // start of a frame still in flight
  FrameReader r;
  r.append(stream);
  r.append(Bytes{0, 10, 1, 2, 3});

  EXPECT_EQ(r.next(), payloads[0]);
  EXPECT_EQ(r.consumedBytes(), 30002u);
  EXPECT_EQ(r.next(), payloads[1]);
  EXPECT_EQ(r.consumedBytes(), 60004u) << "60004 is not above 65536: nothing moves yet";
  EXPECT_EQ(r.bufferedBytes(), stream.size() + tail);

  EXPECT_EQ(r.next(), payloads[2]);  // consumed would be 90006 > 65536
  EXPECT_EQ(r.consumedBytes(), 0u);
  EXPECT_EQ(r.bufferedBytes(), 12u + tail);

  EXPECT_EQ(r.next(), payloads[3]);
  EXPECT_FALSE(r.next());
  r.append(Bytes{4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(r.next(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// A 65534-byte payload makes a 65536-byte frame, so consumed then equals the threshold exactly.
// The empty frame takes it to 65538, and only the 3 bytes in flight remain.
TEST(FrameTest, CompactionStartsOnlyAbove64KiBConsumed) {
  FrameReader r;
  r.append(makeFrame(pattern(65534, 6)));  // 65536 bytes with its prefix
  r.append(makeFrame({}));
  r.append(Bytes{0, 4, 1});  // a frame still in flight keeps the buffer
  EXPECT_EQ(r.next(), pattern(65534, 6));
  EXPECT_EQ(r.consumedBytes(), 65536u) << "exactly 64 KiB is not above it";
  EXPECT_EQ(r.bufferedBytes(), 65536u + 2 + 3);
  EXPECT_EQ(r.next(), Bytes{});
  EXPECT_EQ(r.consumedBytes(), 0u);
  EXPECT_EQ(r.bufferedBytes(), 3u);
  r.append(Bytes{2, 3, 4});
  EXPECT_EQ(r.next(), (Bytes{1, 2, 3, 4}));
}

// Each round, the leftover 0x03 and the new 0xE5 form the prefix 0x03E5 = 997, the payload
// follows, and another 0x03 starts the next prefix. So one frame completes per round and one byte
// always stays.
TEST(FrameTest, LongRunOfSmallFramesKeepsTheBufferBounded) {
  FrameReader r;
  const Bytes frame = makeFrame(pattern(997, 5));
  Bytes carry = {0x03};  // half of a length prefix, left over each round
  r.append(carry);
  std::size_t maxBuffered = 0;
  for (int i = 0; i < 1000; ++i) {
    r.append(Bytes{0xE5});
    r.append(pattern(997, 5));
    r.append(Bytes{0x03});
    auto f = r.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, pattern(997, 5));
    maxBuffered = std::max(maxBuffered, r.bufferedBytes());
  }
  EXPECT_LE(maxBuffered, FrameReader::kCompactAfter + frame.size() + 2);
}

TEST(FrameTest, ReadingInPlaceGivesTheSameFramesWithinABoundedBuffer) {
  // Large and small frames, read in pieces of varying size straight into the
  // reader's buffer, as a connection reads its socket.
  std::vector<Bytes> payloads;
  Bytes stream;
  for (int i = 0; i < 40; ++i) {
    payloads.push_back(pattern(i % 3 == 0 ? 65535 : static_cast<std::size_t>(i * 37), static_cast<uint8_t>(i)));
    const Bytes f = makeFrame(payloads.back());
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const std::size_t readSize = 65536;
  FrameReader r;
  std::vector<Bytes> got;
  std::size_t at = 0;
  std::size_t most = 0;
  // Read sizes follow step × 7 mod 70001 + 1, capped at readSize and at the bytes left, so reads
  // both split frames and span several.
  for (std::size_t step = 1; at < stream.size(); step = step * 7 % 70001 + 1) {
    const std::size_t n = std::min({step, readSize, stream.size() - at});
    // prepare must offer exactly readSize writable bytes, and commit(n) adds only the first n of
    // them to the buffer.
    std::span<uint8_t> room = r.prepare(readSize);
    ASSERT_EQ(room.size(), readSize);
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
    r.commit(n);
    at += n;
    most = std::max(most, r.bufferedBytes());
    while (auto view = r.nextView()) got.emplace_back(view->begin(), view->end());
  }
  EXPECT_EQ(got, payloads);
  // The largest frame is 65535 + 2 = 65537 bytes. The buffer may hold an uncompacted consumed
  // part, one such frame and one read's worth.
  EXPECT_LE(most, FrameReader::kCompactAfter + 65537 + readSize);
  // A read that brought nothing keeps what was there.
  r.append(Bytes{0, 2, 7});
  (void)r.prepare(readSize);
  r.commit(0);
  r.append(Bytes{8});
  EXPECT_EQ(r.next(), (Bytes{7, 8}));
}

}  // namespace
}  // namespace zorvane::core
