/*
 * Decodes the 128-byte EDID base block into an EdidInfo: header and checksum checks set the
 * status, fixed offsets give manufacturer, product, serial, date, version and size, and the four
 * 18-byte descriptors give timings, name, serial text and free text. Problems that do not stop
 * decoding are added as warnings.
 */
#include "zorvane/display/edid.h"

#include <cstddef>
#include <string>

namespace zorvane::display {
namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::size_t kDescriptorOffsets[] = {54, 72, 90, 108};
constexpr uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

constexpr uint8_t kTagSerial = 0xFF;
constexpr uint8_t kTagText = 0xFE;
constexpr uint8_t kTagName = 0xFC;

// Each size is a low byte plus four high bits from a shared byte. For pixelClock 14850 with 1920
// active plus 280 blank and 1080 active plus 45 blank, 148500000 / (2200 × 1125) gives 60 Hz.
void readTiming(const uint8_t* d, EdidInfo& info) {
  const int pixelClock = d[0] + 256 * d[1];  // units of 10 kHz
  const int hActive = d[2] + 256 * (d[4] >> 4);
  const int hBlank = d[3] + 256 * (d[4] & 0x0F);
  const int vActive = d[5] + 256 * (d[7] >> 4);
  const int vBlank = d[6] + 256 * (d[7] & 0x0F);
  // A descriptor with a zero active size records no timing.
  if (hActive == 0 || vActive == 0) return;

  DetailedTiming timing;
  timing.hActive = hActive;
  timing.vActive = vActive;
  timing.pixelClockMHz = pixelClock / 100.0;
  const double total = static_cast<double>(hActive + hBlank) * static_cast<double>(vActive + vBlank);
  timing.refreshHz = total > 0 ? pixelClock * 10000.0 / total : 0.0;
  // Only the first timing that gets recorded is marked preferred.
  timing.preferred = info.detailedTimings.empty();
  info.detailedTimings.push_back(timing);
}

void readDescriptor(std::span<const uint8_t> d, EdidInfo& info) {
  // Nonzero first two bytes mark a timing descriptor; otherwise byte 3 is the tag, and tags other
  // than the three handled are ignored.
  if (d[0] != 0 || d[1] != 0) {
    readTiming(d.data(), info);
    return;
  }
  switch (d[3]) {
    case kTagName:
      info.monitorName = edidDescriptorText(d);
      break;
    case kTagSerial:
      info.serialText = edidDescriptorText(d);
      break;
    case kTagText: {
      std::string text = edidDescriptorText(d);
      if (!text.empty()) info.textDescriptors.push_back(std::move(text));
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Three letters of 5 bits each, 1 to 26 meaning A to Z: high 0x04 and low 0x21 give 0x0421 and
// "AAA". A field of 0 or 27 to 31 returns an empty string.
std::string pnpIdFromBytes(uint8_t high, uint8_t low) {
  const unsigned code = high * 256u + low;
  const unsigned letters[3] = {(code >> 10) & 0x1F, (code >> 5) & 0x1F, code & 0x1F};
  std::string id;
  for (unsigned v : letters) {
    if (v < 1 || v > 26) return {};
    id.push_back(static_cast<char>(0x40 + v));
  }
  return id;
}

// Text runs from byte 5 and stops at a line feed, a NUL or byte 17; unprintable bytes become "?"
// and spaces are trimmed at both ends, so an all-blank descriptor gives an empty string.
std::string edidDescriptorText(std::span<const uint8_t> descriptor) {
  std::string text;
  for (std::size_t i = 5; i < kDescriptorSize && i < descriptor.size(); ++i) {
    const uint8_t c = descriptor[i];
    if (c == 0x0A || c == 0x00) break;
    text.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
  }
  const auto last = text.find_last_not_of(' ');
  if (last == std::string::npos) return {};
  text.erase(last + 1);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

EdidInfo parseEdid(std::span<const uint8_t> bytes) {
  EdidInfo info;
  // Empty input returns the default-constructed info with no warning.
  if (bytes.empty()) return info;
  if (bytes.size() < kBlockSize) {
    info.status = EdidStatus::invalid;
    info.warnings.push_back("EDID shorter than 128 bytes (" + std::to_string(bytes.size()) + ")");
    return info;
  }
  for (std::size_t i = 0; i < sizeof kHeader; ++i) {
    if (bytes[i] != kHeader[i]) {
      info.status = EdidStatus::invalid;
      info.warnings.push_back("EDID header signature mismatch");
      return info;
    }
  }

  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) sum += bytes[i];
  // A correct block's 128 bytes sum to a multiple of 256; on a mismatch the fields are still
  // decoded.
  if (sum % 256 == 0) {
    info.status = EdidStatus::valid;
  } else {
    info.status = EdidStatus::checksumMismatch;
    info.warnings.push_back("EDID base block checksum mismatch; fields may be unreliable");
  }

  info.manufacturerId = pnpIdFromBytes(bytes[8], bytes[9]);
  if (info.manufacturerId.empty()) info.warnings.push_back("Manufacturer ID is not a valid PNP ID");

  info.productCode = static_cast<uint16_t>(bytes[10] | (bytes[11] << 8));
  const uint32_t serial = static_cast<uint32_t>(bytes[12]) | (static_cast<uint32_t>(bytes[13]) << 8) |
                          (static_cast<uint32_t>(bytes[14]) << 16) |
                          (static_cast<uint32_t>(bytes[15]) << 24);
  // An all-ones serial is stored as 0, the same as no serial.
  info.serialNumber = serial == 0xFFFFFFFFu ? 0 : serial;
  // Byte 16 at 0xFF marks a model year, 0 to 54 is stored as week, and anything else leaves week
  // at its default. Byte 17 counts from 1990, so 30 gives 2020.
  if (bytes[16] == 0xFF) {
    info.isModelYear = true;
  } else if (bytes[16] <= 54) {
    info.week = bytes[16];
  }
  info.year = static_cast<uint16_t>(bytes[17] + 1990);
  info.version = bytes[18];
  info.revision = bytes[19];
  info.widthCm = bytes[21];
  info.heightCm = bytes[22];

  for (std::size_t offset : kDescriptorOffsets) {
    readDescriptor(bytes.subspan(offset, kDescriptorSize), info);
  }

  info.extensionCount = bytes[126];
  // With extensionCount 1 at least 256 bytes are expected; fewer only adds a warning, since
  // extensions are not read.
  if (bytes.size() < (static_cast<std::size_t>(info.extensionCount) + 1) * kBlockSize) {
    info.warnings.push_back("EDID declares " + std::to_string(info.extensionCount) +
                            " extension block(s) but only " + std::to_string(bytes.size()) +
                            " bytes were provided");
  }
  if (info.monitorName.empty()) info.warnings.push_back("EDID has no display-name descriptor");
  return info;
}

}  // namespace zorvane::display
