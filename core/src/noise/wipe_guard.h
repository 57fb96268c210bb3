#pragma once
// Wipes the buffers it was given when it goes out of scope, on every path out
// of a function: our form of a single exit label that clears key material.

#include <sodium.h>

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace zorvane::core::noise {

class WipeGuard {
 public:
  struct Region {
    void* data;
    std::size_t size;
  };

  WipeGuard(std::initializer_list<Region> regions) {
    for (const Region& r : regions) {
      if (count_ < kMaxRegions) regions_[count_++] = r;
    }
  }
  ~WipeGuard() {
    for (std::size_t i = 0; i < count_; ++i) sodium_memzero(regions_[i].data, regions_[i].size);
  }
  WipeGuard(const WipeGuard&) = delete;
  WipeGuard& operator=(const WipeGuard&) = delete;

 private:
  static constexpr std::size_t kMaxRegions = 8;
  Region regions_[kMaxRegions]{};
  std::size_t count_ = 0;
};

// A region for WipeGuard from a std::array (or any contiguous container).
template <typename Buffer>
WipeGuard::Region wipeRegion(Buffer& buffer) {
  return {buffer.data(), buffer.size() * sizeof(buffer[0])};
}

}  // namespace zorvane::core::noise
