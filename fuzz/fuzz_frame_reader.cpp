// Feeds random bytes to FrameReader in random pieces, asking for frames at
// random moments, and compares what comes out with a plain splitter that sees
// the whole stream at once. ASan catches any read outside the buffer. Pieces
// go in by append or read in place (prepare and commit, with room to spare),
// frames come out by copy or by view, as the plan says.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zorvane/core/frame.h"

using zorvane::core::FrameReader;

namespace {

std::vector<std::vector<uint8_t>> referenceFrames(const std::vector<uint8_t>& stream, std::size_t& used) {
  std::vector<std::vector<uint8_t>> frames;
  used = 0;
  while (stream.size() - used >= 2) {
    const std::size_t n = (std::size_t{stream[used]} << 8) | stream[used + 1];
    if (stream.size() - used - 2 < n) break;
    frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(used + 2),
                        stream.begin() + static_cast<std::ptrdiff_t>(used + 2 + n));
    used += 2 + n;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  // Lengths in the stream are mostly small so that frames complete often;
  // every few inputs a large one pushes the reader past compaction.
  const std::size_t repeat = fdp.ConsumeIntegralInRange<std::size_t>(1, 32);
  std::vector<uint8_t> piecesPlan = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<std::size_t>(0, 64));
  std::vector<uint8_t> unit = fdp.ConsumeRemainingBytes<uint8_t>();
  std::vector<uint8_t> stream;
  for (std::size_t i = 0; i < repeat; ++i) stream.insert(stream.end(), unit.begin(), unit.end());

  std::size_t used = 0;
  const auto expected = referenceFrames(stream, used);

  FrameReader reader;
  std::vector<std::vector<uint8_t>> got;
  std::size_t pos = 0, step = 0;
  while (pos < stream.size()) {
    // Piece sizes 1 to 256, scaled up at times, cycling through the plan.
    std::size_t piece = 1;
    if (!piecesPlan.empty()) {
      const uint8_t p = piecesPlan[step % piecesPlan.size()];
      piece = (p & 0x80) ? std::size_t(p & 0x7F) * 1024 + 1 : std::size_t(p) + 1;
    }
    ++step;
    piece = std::min(piece, stream.size() - pos);
    const bool inPlace = (step & 2) != 0;
    if (inPlace) {
      std::span<uint8_t> room = reader.prepare(piece + (step & 4 ? 0 : 100));
      std::copy_n(stream.data() + pos, piece, room.data());
      reader.commit(piece);
    } else {
      reader.append(std::span(stream.data() + pos, piece));
    }
    pos += piece;
    // Drain sometimes only one frame, sometimes all, so frames pile up.
    const bool drainAll = (step & 1) != 0;
    const bool byView = (step & 8) != 0;
    for (;;) {
      if (byView) {
        auto v = reader.nextView();
        if (!v) break;
        got.emplace_back(v->begin(), v->end());
      } else {
        auto f = reader.next();
        if (!f) break;
        got.push_back(std::move(*f));
      }
      if (!drainAll) break;
    }
    if (reader.consumedBytes() > reader.bufferedBytes()) std::abort();
  }
  while (auto f = reader.next()) got.push_back(std::move(*f));

  if (got != expected) std::abort();
  // What is left is exactly the incomplete tail of the stream.
  if (reader.bufferedBytes() - reader.consumedBytes() != stream.size() - used) std::abort();
  return 0;
}
