#pragma once
// EDID base-block parser. Monitors send malformed EDIDs every day, so the
// parser takes any bytes and never fails: the status says how far the bytes
// could be used and the warnings say why they may not be trusted. Only the
// 128-byte base block is read; extension blocks are counted, never parsed.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zorvane/display/monitor_enums.h"

namespace zorvane::display {

struct DetailedTiming {
  int32_t hActive = 0;
  int32_t vActive = 0;
  double refreshHz = 0;  // 0 when the totals are 0
  double pixelClockMHz = 0;
  bool preferred = false;  // only the first timing accepted from the block
};

struct EdidInfo {
  EdidStatus status = EdidStatus::missing;
  std::string manufacturerId;  // three-letter PNP id, or empty
  uint16_t productCode = 0;
  uint32_t serialNumber = 0;  // 0xFFFFFFFF is stored as 0
  std::string serialText;     // last 0xFF descriptor
  std::string monitorName;    // last 0xFC descriptor
  std::vector<std::string> textDescriptors;  // non-empty 0xFE descriptors
  uint8_t week = 0;
  uint16_t year = 0;
  bool isModelYear = false;
  uint8_t version = 0;
  uint8_t revision = 0;
  uint16_t widthCm = 0;
  uint16_t heightCm = 0;
  std::vector<DetailedTiming> detailedTimings;
  uint8_t extensionCount = 0;
  std::vector<std::string> warnings;
};

// The whole EDID as the operating system stores it, extensions included.
EdidInfo parseEdid(std::span<const uint8_t> bytes);

// The PNP id of the code high * 256 + low: three capital letters, or empty
// when any 5-bit letter falls outside A-Z.
std::string pnpIdFromBytes(uint8_t high, uint8_t low);

// Text of one 18-byte display descriptor (name, serial, free text). A shorter
// view is read as far as it goes.
std::string edidDescriptorText(std::span<const uint8_t> descriptor);

}  // namespace zorvane::display
