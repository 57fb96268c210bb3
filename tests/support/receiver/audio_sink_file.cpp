/*
 * Reads the simulated audio sink's whole file, splits it at newlines and parses each complete line
 * as JSON into a SinkRecord; sinkSamples then joins the samples of the "write" records. A line
 * that does not parse is skipped, and a field that is absent reads as zero or empty.
 */
#include "tests/support/receiver/audio_sink_file.h"

#include <fstream>

#include "zorvane/core/json.h"

namespace zorvane::test {

std::vector<SinkRecord> readAudioSink(const std::filesystem::path& path) {
  std::vector<SinkRecord> records;
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives empty text and so no records.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Only text ending in '\n' is parsed: once find returns npos, the loop stops, so a partly
  // written last line is never visited.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    auto value = json::parse(std::string_view(text).substr(start, end - start), nullptr);
    if (!value) continue;
    SinkRecord r;
    // A number field that is absent reads as 0 and is never an error.
    auto number = [&](const char* name) -> uint32_t {
      const json::Value* v = value->find(name);
      return v != nullptr ? static_cast<uint32_t>(v->intValue()) : 0;
    };
    if (const json::Value* e = value->find("event")) r.event = e->asString("");
    r.rate = number("rate");
    r.channels = number("channels");
    r.bufferFrames = number("buffer_frames");
    r.frames = number("frames");
    if (const json::Value* s = value->find("samples")) {
      // Each sample is narrowed to int16_t as it is stored.
      for (const json::Value& v : s->asArray()) r.samples.push_back(static_cast<int16_t>(v.intValue()));
    }
    records.push_back(std::move(r));
  }
  return records;
}

std::vector<int16_t> sinkSamples(const std::vector<SinkRecord>& records) {
  std::vector<int16_t> out;
  for (const SinkRecord& r : records) {
    // Records other than "write" add nothing, so "open" and "close" never change the joined
    // sequence.
    if (r.event == "write") out.insert(out.end(), r.samples.begin(), r.samples.end());
  }
  return out;
}

}  // namespace zorvane::test
