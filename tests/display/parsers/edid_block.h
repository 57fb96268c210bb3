#pragma once
// Builds EDID base blocks for tests: a sound 128-byte block by default, with
// setters for the fields a test changes and a checksum fixed on demand.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvane::display::test {

class EdidBlock {
 public:
  EdidBlock() : bytes_(128, 0) {
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (std::size_t i = 0; i < 8; ++i) bytes_[i] = header[i];
    bytes_[8] = 0x10;  // DEL
    bytes_[9] = 0xAC;
    bytes_[10] = 0x34;  // product 0x1234
    bytes_[11] = 0x12;
    bytes_[16] = 10;  // week
    bytes_[17] = 30;  // 2020
    bytes_[18] = 1;
    bytes_[19] = 4;
    bytes_[21] = 60;
    bytes_[22] = 34;
    // Descriptors 2..4 are dummy display descriptors (tag 0x10).
    for (int slot = 0; slot < 4; ++slot) descriptor(slot, 0x10, "");
  }

  EdidBlock& set(std::size_t offset, uint8_t value) {
    bytes_[offset] = value;
    return *this;
  }

  EdidBlock& serial(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[12 + i] = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }

  // A display descriptor in slot 0..3 with the raw text bytes (at most 13).
  EdidBlock& descriptor(int slot, uint8_t tag, const std::string& text) {
    uint8_t* d = &bytes_[54 + 18 * slot];
    for (int i = 0; i < 18; ++i) d[i] = 0;
    d[3] = tag;
    for (std::size_t i = 0; i < text.size() && i < 13; ++i) d[5 + i] = static_cast<uint8_t>(text[i]);
    return *this;
  }

  // A detailed timing in slot 0..3.
  EdidBlock& timing(int slot, int clock10kHz, int hActive, int hBlank, int vActive, int vBlank) {
    uint8_t* d = &bytes_[54 + 18 * slot];
    for (int i = 0; i < 18; ++i) d[i] = 0;
    d[0] = static_cast<uint8_t>(clock10kHz & 0xFF);
    d[1] = static_cast<uint8_t>(clock10kHz >> 8);
    d[2] = static_cast<uint8_t>(hActive & 0xFF);
    d[3] = static_cast<uint8_t>(hBlank & 0xFF);
    d[4] = static_cast<uint8_t>(((hActive >> 8) << 4) | (hBlank >> 8));
    d[5] = static_cast<uint8_t>(vActive & 0xFF);
    d[6] = static_cast<uint8_t>(vBlank & 0xFF);
    d[7] = static_cast<uint8_t>(((vActive >> 8) << 4) | (vBlank >> 8));
    return *this;
  }

  // The bytes with a correct checksum in byte 127.
  std::vector<uint8_t> sealed() const {
    std::vector<uint8_t> out = bytes_;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += out[i];
    out[127] = static_cast<uint8_t>((256 - sum % 256) % 256);
    return out;
  }

  const std::vector<uint8_t>& raw() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace zorvane::display::test
