// Parses per second of the two parsers that read what monitors say about
// themselves: EDIDs of real monitors and capabilities strings of real
// monitors (the Acer P226HQV's, and the doubled-vcp string an AOC 2260 sends).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zorvane/display/capabilities.h"
#include "zorvane/display/edid.h"
#include "zorvane/display/monitor_identity.h"

namespace zorvane::display {
namespace {

// Reads hex two characters at a time, high digit first: "1d" gives 1*16 + 13 = 29. The `| 0x20`
// folds 'A'-'F' onto 'a'-'f', and a trailing odd character is dropped. No check is made for
// non-hex input.
std::vector<uint8_t> fromHex(const char* hex) {
  std::vector<uint8_t> out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
    out.push_back(static_cast<uint8_t>(nibble(p[0]) * 16 + nibble(p[1])));
  }
  return out;
}

// Dell D1918H (linuxhw/EDID Digital/Dell/DEL2005/0771A94A1DAD), base block
// and CTA extension.
const std::vector<uint8_t> kDell = fromHex(
    "00ffffffffffff0010ac052001010101061c0103802917782aebc5a25754a027"
    "0c5054a54b0001010101010101010101010101010101662156aa51001e30468f"
    "33009ae61000001e000000ff00324338464a383235354b35450a000000fc0044"
    "31393138480a202020202020000000fd00384b1e5309000a2020202020200180"
    "02031ff04c100413030212110706161501230907018301000065030c00100002"
    "3a801871382d40582c45009ae61000001f011d007251d01e206e2855009ae610"
    "00001f011d00bc52d01e20b82855409ae61000001e8c0ad08a20e02d10103e96"
    "009ae6100000188c0ad090204031200c4055009ae610000018000000000000eb");

const std::string kAcerCaps =
    "(prot(monitor)type(LCD)model(P226HQV)cmds(01 02 03 07 0C E3 F3)vcp(02 04 05 08 0B 0C 10 12 "
    "14(01 05 08 0B) 16 18 1A 52 60(01 03) AC AE B2 B6 C0 C6 C8 C9 CA(01 02) CC(02 03 04 05 09 0A 14 "
    "16) D6(01 04 05) DC(01 02 03 04) DF)mswhql(1)asset_eep(40)mccs_ver(2.1))";

// Its vcp list sits inside a second vcp(...), the doubled form that the second capture below names
// malformed.
const std::string kAocCaps =
    "type(lcd)vcp(vcp(02 04 05 08 0B 0C 10 12 14(01 05 06 08 0B) 16 18 1A 6C 6E 70 AC AE B6 C0 C6 C8 "
    "C9 CA CC(01 02 03 04 05 06 07 08 09 0A 0B 0D 12 14 16 1E) D6(01 04) DF 60(01 11) 62 8D(01 02) FF))";

void BM_ParseEdid(benchmark::State& state) {
  // Checked once, before timing, so the loop only measures a parse that succeeds; otherwise the
  // case is reported as skipped.
  if (parseEdid(kDell).status != EdidStatus::valid) {
    state.SkipWithError("the embedded EDID does not parse as valid");
    return;
  }
  for (auto _ : state) {
    EdidInfo info = parseEdid(kDell);
    benchmark::DoNotOptimize(info);
  }
  state.SetItemsProcessed(state.iterations());
  // The label shows 256 bytes here: eight 64-digit hex lines, a 128-byte base block and one
  // 128-byte extension.
  state.SetLabel(std::to_string(kDell.size()) + " bytes");
}
BENCHMARK(BM_ParseEdid);

void BM_ParseEdidAndIdentity(benchmark::State& state) {
  for (auto _ : state) {
    // The list is rebuilt on every pass, so assignMonitorIdentities always gets one fresh entry.
    // The timed cost includes this allocation and the path string's copy.
    std::vector<MonitorInfo> list(1);
    list[0].edid = parseEdid(kDell);
    list[0].connectionPath = "\\\\?\\DISPLAY#DEL2005#5&1a2b3c4d&0&UID4352";
    assignMonitorIdentities(list);
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseEdidAndIdentity);

// The text comes as a pointer so that one function serves both registrations. The strings it
// points to are namespace-scope constants that outlive every run.
void BM_ParseCapabilities(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    CapabilitiesInfo info = parseCapabilities(*text);
    benchmark::DoNotOptimize(info);
  }
  state.SetItemsProcessed(state.iterations());
  // Bytes per second counts the whole string on each pass: iterations times its length.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text->size()));
}
BENCHMARK_CAPTURE(BM_ParseCapabilities, acer_p226hqv, &kAcerCaps);
BENCHMARK_CAPTURE(BM_ParseCapabilities, aoc_2260_malformed, &kAocCaps);

}  // namespace
}  // namespace zorvane::display
