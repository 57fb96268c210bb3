// Reader and writer throughput: a settings-sized document and a 1 MiB array
// of mixed records. Bytes per second count the text read or written.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "zorvane/core/json.h"

namespace {

using zorvane::json::Value;

// Builds a settings-shaped document that has every value kind: strings, an int, a bool, a double,
// nested objects, an array of strings and an array of objects. set and append return a reference
// to the stored child, which is how the nested members are filled in place.
Value configDocument() {
  Value doc = Value::object();
  doc.set("format", Value("zorvane-config/1"));
  doc.set("display_name", Value("Desk PC"));
  doc.set("port", Value(47803));
  doc.set("auto_handoff", Value(true));
  doc.set("pointer_speed", Value(1.25));
  Value& hotkeys = doc.set("hotkeys", Value::object());
  hotkeys.set("switch_next", Value("Ctrl+Alt+Right"));
  hotkeys.set("release", Value("Ctrl+Alt+Escape"));
  Value& clipboard = doc.set("clipboard", Value::object());
  clipboard.set("sync", Value(true));
  clipboard.set("images", Value(false));
  clipboard.set("max_bytes", Value(10485760));
  Value& peers = doc.set("manual_peers", Value::array());
  peers.append(Value("192.168.1.20:47803"));
  peers.append(Value("laptop.local"));
  Value& edges = doc.set("edges", Value::array());
  for (const char* edge : {"left", "right", "top"}) {
    Value& e = edges.append(Value::object());
    e.set("edge", Value(edge));
    e.set("peer", Value("a1b2c3d4e5f60718"));
  }
  doc.set("udp_beacon", Value(true));
  doc.set("theme", Value("dark"));
  return doc;
}

// About 1 MiB of compact text: records with strings, ints, doubles, bools.
std::string largeArrayText() {
  Value array = Value::array();
  std::string text;
  // Finding the text size needs a full dump, so the loop re-dumps the array only after records 0,
  // 256, 512 and so on, and stops once that snapshot reaches 1 MiB. The returned dump holds the
  // same records as the last snapshot, so it is at least 1 MiB and can run up to 256 records past
  // the point where it crossed.
  for (int64_t i = 0; text.size() < (1u << 20); ++i) {
    Value& r = array.append(Value::object());
    r.set("id", Value(i));
    // The escaped quote and tab in each name make the reader and writer take their escape paths as
    // well as plain copying.
    r.set("name", Value("monitor \"" + std::to_string(i) + "\"\tDELL U2720Q"));
    r.set("ratio", Value(static_cast<double>(i) / 7.0));
    r.set("on", Value(i % 2 == 0));
    r.set("inputs", Value(zorvane::json::Array{Value(15), Value(17), Value(18)}));
    if (i % 256 == 0) text = array.dump(false);
  }
  return array.dump(false);
}

// Parses the same text on every iteration and counts bytes as iterations times text length.
// DoNotOptimize on the result stops the parse from being dropped.
void parseText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = zorvane::json::parse(text, nullptr);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void dumpValue(benchmark::State& state, const Value& value, bool pretty) {
  // The size is taken once, outside the timed loop, so only the dump is timed. Every dump of the
  // same value is assumed to have this length.
  const std::size_t size = value.dump(pretty).size();
  for (auto _ : state) {
    std::string text = value.dump(pretty);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(size));
}

void BM_ParseConfig(benchmark::State& state) {
  // Function-local statics build the input once, so repeated runs of the benchmark function reuse
  // it instead of rebuilding it.
  static const std::string text = configDocument().dump(true);
  parseText(state, text);
}
BENCHMARK(BM_ParseConfig);

void BM_DumpConfigPretty(benchmark::State& state) {
  static const Value doc = configDocument();
  dumpValue(state, doc, true);
}
BENCHMARK(BM_DumpConfigPretty);

void BM_Parse1MiB(benchmark::State& state) {
  static const std::string text = largeArrayText();
  // Reports the actual input size, since the text is only roughly 1 MiB.
  state.counters["text_bytes"] = static_cast<double>(text.size());
  parseText(state, text);
}
BENCHMARK(BM_Parse1MiB);

void BM_Parse1MiBPretty(benchmark::State& state) {
  // Parses the compact text and re-dumps it with indentation: the same data, but a larger text to
  // parse.
  static const std::string text = zorvane::json::parse(largeArrayText(), nullptr)->dump(true);
  state.counters["text_bytes"] = static_cast<double>(text.size());
  parseText(state, text);
}
BENCHMARK(BM_Parse1MiBPretty);

void BM_Dump1MiBCompact(benchmark::State& state) {
  // The dump benchmarks write out the value the parser produced, dereferencing the parse result on
  // the assumption that parsing succeeded.
  static const Value value = *zorvane::json::parse(largeArrayText(), nullptr);
  dumpValue(state, value, false);
}
BENCHMARK(BM_Dump1MiBCompact);

void BM_Dump1MiBPretty(benchmark::State& state) {
  static const Value value = *zorvane::json::parse(largeArrayText(), nullptr);
  dumpValue(state, value, true);
}
BENCHMARK(BM_Dump1MiBPretty);

}  // namespace
