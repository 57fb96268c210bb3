#pragma once
// Reads what the simulated audio output (ZV_SIM_AUDIO_OUT) recorded: one
// record per line, "open", "write" or "close" (docs/simulated-devices.md).
// A last line that is not whole yet (the receiver still writing) is left out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvane::test {

struct SinkRecord {
  std::string event;  // "open", "write", "close"
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint32_t bufferFrames = 0;
  uint32_t frames = 0;
  std::vector<int16_t> samples;
};

std::vector<SinkRecord> readAudioSink(const std::filesystem::path& path);
// The samples of every write, joined in order.
std::vector<int16_t> sinkSamples(const std::vector<SinkRecord>& records);

}  // namespace zorvane::test
