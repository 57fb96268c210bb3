/*
 * Turns a fixture's JSON text into a SimMonitorFixture. parseSimMonitorFixture checks the
 * top-level keys, reads the file-wide settings, then builds one SimMonitor per entry of "monitors"
 * through monitor(), which hands each field to a small reader such as ranged, u32, text, hexBytes
 * or faultList. Every reader takes a dotted path such as monitors[2].vcp.0x10, records any problem
 * in one shared Reader and returns a default so parsing can go on; the caller checks the Reader
 * and returns its first message. loadSimMonitorFixture reads the file whole and puts its path in
 * front of any failure.
 */
#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

// Reads the simulated-monitor fixture. The reader is strict: a fixture is
// written by hand for a test or a demonstration, and a misspelt key that
// silently did nothing would make the test prove nothing, so every unknown
// key and every malformed value is an error that names where it is.

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "core/src/text/ascii.h"
#include "core/src/text/numbers.h"
#include "platform/sim/monitors/sim_monitors.h"
#include "zorvane/core/json.h"

namespace zorvane::platform::sim {
namespace {

using json::Value;
using json::ValueKind;

// Cuts the error chain short: the first error wins.
struct Reader {
  // Empty while nothing has failed; holds "where: what" of the first failure.
  std::string error;
  bool failed() const { return !error.empty(); }
  void fail(const std::string& where, const std::string& what) {
    // Later failures are dropped, so a value that fails yields one message even when checks on its
    // default fail afterwards.
    if (error.empty()) error = where + ": " + what;
  }
};

// An optional '-' (no '+', no spaces), then decimal or 0x-prefixed hex: "-0x10" is -16. The same
// test decides elsewhere whether a string is a number or a name.
std::optional<int64_t> parseIntegerText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  int base = 10;
  std::size_t start = 0;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    start = 1;
  }
  if (text.size() > start + 2 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X')) {
    base = 16;
    start += 2;
  }
  // A sign or prefix with nothing after it gives nothing: "-" fails here, and "0x" stays decimal
  // and fails on the x.
  if (start >= text.size() || text.size() - start > 16) return std::nullopt;
  int64_t value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return negative ? -value : value;
}

// An integer written as a JSON number or as a string ("0x60", "96").
std::optional<int64_t> integer(const Value& v) {
  // A string goes through the same text rules, so 96, "96" and "0x60" read alike; any other kind
  // gives nothing, which ranged reports.
  if (v.kind() == ValueKind::Int) return v.intValue();
  if (v.kind() == ValueKind::String) return parseIntegerText(v.stringValue());
  return std::nullopt;
}

std::optional<int64_t> ranged(Reader& r, const Value& v, const std::string& where, int64_t lo, int64_t hi) {
  std::optional<int64_t> n = integer(v);
  // The message gives the bounds in decimal: with 0 and 0xFFFF it reads "expected an integer from
  // 0 to 65535".
  if (!n || *n < lo || *n > hi) {
    r.fail(where, "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
    return std::nullopt;
  }
  return n;
}

uint32_t u32(Reader& r, const Value& v, const std::string& where) {
  // A value that failed reads as 0; the Reader already holds its error.
  return static_cast<uint32_t>(ranged(r, v, where, 0, 0xFFFFFFFFLL).value_or(0));
}

bool boolean(Reader& r, const Value& v, const std::string& where) {
  // Only a JSON true or false passes; the string "true" is refused.
  if (v.kind() != ValueKind::Bool) r.fail(where, "expected true or false");
  return v.boolValue();
}

std::string text(Reader& r, const Value& v, const std::string& where) {
  if (v.kind() != ValueKind::String) r.fail(where, "expected a string");
  return v.stringValue();
}

// A duration in milliseconds; -1 where "for ever" is allowed.
int64_t millis(Reader& r, const Value& v, const std::string& where, bool forever) {
  // At most one day, 86400000 ms; -1 is allowed only when forever is set.
  return ranged(r, v, where, forever ? -1 : 0, 24LL * 3600 * 1000).value_or(0);
}

std::vector<uint8_t> hexBytes(Reader& r, const Value& v, const std::string& where) {
  std::vector<uint8_t> bytes;
  if (v.kind() != ValueKind::String) {
    r.fail(where, "expected a string of hex digits");
    return bytes;
  }
  const std::string& text = v.stringValue();
  // A successful decode is returned at once; the text is looked at again only to pick the message:
  // only hex digits and white space means the digits do not pair up, such as "ABC".
  if (std::optional<std::vector<uint8_t>> parsed = core::hexBytesFromText(text)) return *std::move(parsed);
  const bool onlyDigits = std::all_of(text.begin(), text.end(),
                                      [](char c) { return core::isAsciiSpace(c) || core::hexDigitValue(c) >= 0; });
  r.fail(where, onlyDigits ? "odd number of hex digits" : "expected hex digits and white space only");
  return bytes;
}

// Every member is checked, so unknown and repeated keys are all tested, though the Reader keeps
// only the first message.
void onlyKeys(Reader& r, const Value& object, const std::string& where, std::initializer_list<const char*> keys) {
  if (object.kind() != ValueKind::Object) {
    r.fail(where, "expected an object");
    return;
  }
  std::set<std::string> allowed(keys.begin(), keys.end());
  std::set<std::string> seen;
  for (const json::Member& m : object.asObject()) {
    if (allowed.count(m.first) == 0) r.fail(where, "unknown key \"" + m.first + "\"");
    if (!seen.insert(m.first).second) r.fail(where, "key \"" + m.first + "\" given twice");
  }
}

// The 16-bit manufacturer id as the display configuration stores it: the
// EDID's first id byte in the low half. "DEL" or a number.
uint16_t manufacturerId(Reader& r, const Value& v, const std::string& where) {
  // Only a three-character string that is not integer text is read as letters, so "123" is the
  // number 123.
  if (v.kind() == ValueKind::String && v.stringValue().size() == 3 &&
      !parseIntegerText(v.stringValue())) {
    const std::string& id = v.stringValue();
    unsigned code = 0;
    for (char c : id) {
      if (c < 'A' || c > 'Z') {
        r.fail(where, "expected three capital letters or a number");
        return 0;
      }
      // Each letter takes five bits with A as 1: "ABC" gives 1 * 1024 + 2 * 32 + 3 = 0x0443, and
      // the swap below returns 0x4304.
      code = code * 32 + static_cast<unsigned>(c - 'A' + 1);
    }
    // code is the EDID's big-endian id; bytes 8 and 9 are its high and low.
    return static_cast<uint16_t>(((code & 0xFF) << 8) | (code >> 8));
  }
  // A number or numeric string is taken as the stored 16-bit value, with no byte swap.
  return static_cast<uint16_t>(ranged(r, v, where, 0, 0xFFFF).value_or(0));
}

struct TechnologyName {
  const char* name;
  int32_t value;
};
// Names are matched exactly and case-sensitively; some values have two names (hd15 and vga,
// displayport and displayport_external), which read alike.
constexpr TechnologyName kTechnologies[] = {
    {"hd15", 0},          {"vga", 0},
    {"svideo", 1},        {"composite", 2},
    {"component", 3},     {"dvi", 4},
    {"hdmi", 5},          {"lvds", 6},
    {"d_jpn", 8},         {"sdi", 9},
    {"displayport", 10},  {"displayport_external", 10},
    {"displayport_embedded", 11}, {"udi_external", 12},
    {"udi_embedded", 13}, {"sdtvdongle", 14},
    {"miracast", 15},     {"indirect_wired", 16},
    {"indirect_virtual", 17}, {"internal", static_cast<int32_t>(0x80000000u)},
};

int32_t outputTechnology(Reader& r, const Value& v, const std::string& where) {
  // A string that is integer text counts as a number, not a name.
  if (v.kind() == ValueKind::String && !parseIntegerText(v.stringValue())) {
    for (const TechnologyName& t : kTechnologies) {
      if (v.stringValue() == t.name) return t.value;
    }
    r.fail(where, "unknown output technology \"" + v.stringValue() + "\"");
    return 0;
  }
  // Numbers run from INT32_MIN to UINT32_MAX and are wrapped into int32_t, so 0x80000000 gives the
  // same value as "internal".
  const auto n = ranged(r, v, where, INT32_MIN, UINT32_MAX);
  return static_cast<int32_t>(static_cast<uint32_t>(n.value_or(0)));
}

SimFault fault(Reader& r, const Value& v, const std::string& where, bool capabilities) {
  SimFault f;
  if (capabilities) {
    // Capabilities faults take length_error and length; read and write faults take codes instead.
    onlyKeys(r, v, where, {"hang_ms", "delay_ms", "error", "length_error", "length", "times"});
  } else {
    onlyKeys(r, v, where, {"hang_ms", "delay_ms", "error", "codes", "times"});
  }
  // Once the Reader holds any error the fault is returned at its defaults, so the fields below are
  // read only from a checked object.
  if (r.failed()) return f;
  if (const Value* x = v.find("hang_ms")) f.hangMs = millis(r, *x, where + ".hang_ms", true);
  if (const Value* x = v.find("delay_ms")) f.delayMs = millis(r, *x, where + ".delay_ms", false);
  if (const Value* x = v.find("error")) f.error = u32(r, *x, where + ".error");
  if (const Value* x = v.find("length_error")) f.lengthError = u32(r, *x, where + ".length_error");
  if (const Value* x = v.find("length")) f.length = u32(r, *x, where + ".length");
  // times ranges from 0 to INT32_MAX.
  if (const Value* x = v.find("times")) f.times = ranged(r, *x, where + ".times", 0, INT32_MAX).value_or(0);
  if (const Value* x = v.find("codes")) {
    if (x->kind() != ValueKind::Array) r.fail(where + ".codes", "expected an array of VCP codes");
    for (const Value& c : x->asArray()) {
      // Each entry is one VCP code from 0 to 255; a bad entry is stored as 0 and the Reader
      // records the path.
      f.codes.push_back(static_cast<uint8_t>(ranged(r, c, where + ".codes", 0, 255).value_or(0)));
    }
  }
  return f;
}

// Takes one fault object or an array of them; array entries get their index in the path, as in
// monitors[0].faults.read[1].delay_ms.
std::vector<SimFault> faultList(Reader& r, const Value& v, const std::string& where, bool capabilities) {
  std::vector<SimFault> list;
  if (v.kind() == ValueKind::Array) {
    for (std::size_t i = 0; i < v.asArray().size(); ++i) {
      list.push_back(fault(r, v.asArray()[i], where + "[" + std::to_string(i) + "]", capabilities));
    }
  } else {
    list.push_back(fault(r, v, where, capabilities));
  }
  return list;
}

void registers(Reader& r, const Value& v, const std::string& where, SimMonitor& m) {
  if (v.kind() != ValueKind::Object) {
    r.fail(where, "expected an object of VCP codes");
    return;
  }
  for (const json::Member& member : v.asObject()) {
    const std::string at = where + "." + member.first;
    // Keys are read as integer text, so "16" and "0x10" name the same code and the emplace below
    // reports the second as given twice.
    std::optional<int64_t> code = parseIntegerText(member.first);
    if (!code || *code < 0 || *code > 255) {
      r.fail(at, "the key is not a VCP code (0 to 255, decimal or 0x hex)");
      // Stops at the first key that is not a code; the members after it are not read.
      return;
    }
    SimRegister reg;
    const Value& body = member.second;
    // An object sets any of current, maximum and momentary; a bare number sets only current.
    if (body.kind() == ValueKind::Object) {
      onlyKeys(r, body, at, {"current", "maximum", "momentary"});
      if (const Value* x = body.find("current")) reg.current = u32(r, *x, at + ".current");
      if (const Value* x = body.find("maximum")) reg.maximum = u32(r, *x, at + ".maximum");
      if (const Value* x = body.find("momentary")) reg.momentary = boolean(r, *x, at + ".momentary");
    } else {
      reg.current = u32(r, body, at);
    }
    if (!m.registers.emplace(static_cast<uint8_t>(*code), reg).second) r.fail(at, "VCP code given twice");
  }
}

// Builds the monitor at 0-based position index; fields left out get defaults derived from that
// position and the id, and computer enters its state key.
SimMonitor monitor(Reader& r, const Value& v, std::size_t index, const std::string& computer) {
  const std::string where = "monitors[" + std::to_string(index) + "]";
  SimMonitor m;
  onlyKeys(r, v, where,
           {"id", "shared_id", "source_device_name", "gdi_device_name", "gdi_monitor", "device_path",
            "device_id", "active_device", "friendly_name", "output_technology", "built_in", "target_query",
            "edid_ids", "edid", "edid_registry", "edid_registry_error", "edid_value_type",
            "physical_monitors", "ddc", "capabilities", "vcp", "input", "input_effect_ms", "off_input",
            "faults"});
  // After a key error nothing else is read, so a misspelt key gives exactly its own message.
  if (r.failed()) return m;

  const Value* id = v.find("id");
  if (id == nullptr) {
    r.fail(where, "missing \"id\"");
    return m;
  }
  m.id = text(r, *id, where + ".id");
  if (m.id.empty()) r.fail(where + ".id", "must not be empty");
  // The state key is computer and id; shared_id replaces it with "shared/" and that id, so
  // monitors given the same shared_id use one state key.
  m.stateKey = computer + "/" + m.id;
  if (const Value* x = v.find("shared_id")) {
    m.stateKey = "shared/" + text(r, *x, where + ".shared_id");
  }

  // Default names count from 1: the monitor at index 0 gets DISPLAY1.
  m.sourceDeviceName = "\\\\.\\DISPLAY" + std::to_string(index + 1);
  if (const Value* x = v.find("source_device_name")) m.sourceDeviceName = text(r, *x, where + ".source_device_name");
  // The GDI name follows the source name, one given by source_device_name included, unless
  // gdi_device_name is given.
  m.gdiDeviceName = m.sourceDeviceName;
  if (const Value* x = v.find("gdi_device_name")) m.gdiDeviceName = text(r, *x, where + ".gdi_device_name");
  if (const Value* x = v.find("gdi_monitor")) m.gdiMonitor = boolean(r, *x, where + ".gdi_monitor");
  // The default device path holds the id and the 1-based position; device_id then defaults to the
  // final device path.
  m.devicePath = "\\\\?\\DISPLAY#SIM" + m.id + "#" + std::to_string(index + 1) +
                 "&sim#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
  if (const Value* x = v.find("device_path")) m.devicePath = text(r, *x, where + ".device_path");
  m.deviceId = m.devicePath;
  if (const Value* x = v.find("device_id")) m.deviceId = text(r, *x, where + ".device_id");
  if (const Value* x = v.find("active_device")) m.activeDevice = boolean(r, *x, where + ".active_device");
  if (const Value* x = v.find("friendly_name")) m.friendlyName = text(r, *x, where + ".friendly_name");

  const Value* tech = v.find("output_technology");
  const Value* builtIn = v.find("built_in");
  if (tech != nullptr) m.outputTechnology = outputTechnology(r, *tech, where + ".output_technology");
  // Only built_in set to true counts: together with output_technology it is an error, and false
  // leaves the technology as it is.
  if (builtIn != nullptr && boolean(r, *builtIn, where + ".built_in")) {
    if (tech != nullptr) {
      r.fail(where, "give either \"built_in\" or \"output_technology\"");
    } else {
      m.outputTechnology = static_cast<int32_t>(0x80000000u);  // internal
    }
  }
  if (const Value* x = v.find("target_query")) {
    const std::string s = text(r, *x, where + ".target_query");
    if (s == "fails") {
      m.targetQueryFails = true;
    } else if (s != "ok") {
      r.fail(where + ".target_query", "expected \"ok\" or \"fails\"");
    }
  }

  if (const Value* x = v.find("edid")) {
    // null leaves the EDID empty, as leaving the key out does.
    if (x->kind() != ValueKind::Null) m.edid = hexBytes(r, *x, where + ".edid");
  }
  // By default the display configuration knows the EDID's ids, as Windows
  // reads them from the same EDID.
  if (m.edid.size() >= 12) {
    // Bytes 8 to 11 are read as two little-endian 16-bit ids; an EDID shorter than 12 bytes leaves
    // the ids invalid unless edid_ids gives them.
    m.edidIdsValid = true;
    m.edidManufacturerId = static_cast<uint16_t>(m.edid[8] | (m.edid[9] << 8));
    m.edidProductCode = static_cast<uint16_t>(m.edid[10] | (m.edid[11] << 8));
  }
  // edid_ids overrides what the EDID gave: null clears the ids and marks them invalid; an object
  // marks them valid and zeroes both before reading, so a product left out reads as 0.
  if (const Value* x = v.find("edid_ids")) {
    if (x->kind() == ValueKind::Null) {
      m.edidIdsValid = false;
      m.edidManufacturerId = 0;
      m.edidProductCode = 0;
    } else {
      const std::string at = where + ".edid_ids";
      onlyKeys(r, *x, at, {"manufacturer", "product"});
      m.edidIdsValid = true;
      m.edidManufacturerId = 0;
      m.edidProductCode = 0;
      if (const Value* y = x->find("manufacturer")) m.edidManufacturerId = manufacturerId(r, *y, at + ".manufacturer");
      if (const Value* y = x->find("product")) {
        m.edidProductCode = static_cast<uint16_t>(ranged(r, *y, at + ".product", 0, 0xFFFF).value_or(0));
      }
    }
  }
  if (const Value* x = v.find("edid_registry")) {
    const std::string s = text(r, *x, where + ".edid_registry");
    static const std::pair<const char*, SimRegistryEdid> kStages[] = {
        {"ok", SimRegistryEdid::ok},
        {"class_devs_fails", SimRegistryEdid::classDevsFails},
        {"interface_missing", SimRegistryEdid::interfaceMissing},
        {"detail_fails", SimRegistryEdid::detailFails},
        {"key_inaccessible", SimRegistryEdid::keyInaccessible},
        {"value_missing", SimRegistryEdid::valueMissing},
    };
    bool known = false;
    // Every stage name is compared; the names differ, so at most one matches.
    for (const auto& [name, stage] : kStages) {
      if (s == name) {
        m.registryEdid = stage;
        known = true;
      }
    }
    if (!known) r.fail(where + ".edid_registry", "unknown stage \"" + s + "\"");
  }
  if (const Value* x = v.find("edid_registry_error")) m.registryError = u32(r, *x, where + ".edid_registry_error");
  if (const Value* x = v.find("edid_value_type")) m.edidValueType = u32(r, *x, where + ".edid_value_type");

  if (const Value* x = v.find("physical_monitors")) {
    const std::string at = where + ".physical_monitors";
    onlyKeys(r, *x, at, {"count", "count_fails", "error"});
    // The settings count as given even for an empty object.
    m.physicalSet = true;
    if (const Value* y = x->find("count")) m.physicalCount = u32(r, *y, at + ".count");
    if (const Value* y = x->find("count_fails")) m.physicalCountFails = boolean(r, *y, at + ".count_fails");
    if (const Value* y = x->find("error")) m.physicalError = u32(r, *y, at + ".error");
    // Checked after reading, so a count above 64 still fails with the count's own path.
    if (m.physicalCount && *m.physicalCount > 64) r.fail(at + ".count", "at most 64");
  }

  if (const Value* x = v.find("ddc")) m.ddc = boolean(r, *x, where + ".ddc");
  if (const Value* x = v.find("capabilities")) {
    // null leaves the capabilities unset.
    if (x->kind() != ValueKind::Null) m.capabilities = text(r, *x, where + ".capabilities");
  }
  if (const Value* x = v.find("vcp")) registers(r, *x, where + ".vcp", m);
  if (const Value* x = v.find("input")) {
    m.input = static_cast<uint16_t>(ranged(r, *x, where + ".input", 0, 0xFFFF).value_or(0));
  }
  if (const Value* x = v.find("input_effect_ms")) m.inputEffectMs = millis(r, *x, where + ".input_effect_ms", true);
  if (const Value* x = v.find("off_input")) {
    // Silence, not a fault of one operation: every call waits (if told to)
    // and then fails.
    const std::string at = where + ".off_input";
    onlyKeys(r, *x, at, {"hang_ms", "error"});
    SimFault off;
    if (const Value* y = x->find("hang_ms")) off.hangMs = millis(r, *y, at + ".hang_ms", true);
    if (const Value* y = x->find("error")) off.error = u32(r, *y, at + ".error");
    m.offInput = off;
    // input is read before this block, so the check sees it whatever order the keys have in the
    // text.
    if (!m.input) r.fail(at, "needs \"input\": the input this connection is cabled to");
  }
  if (const Value* x = v.find("faults")) {
    const std::string at = where + ".faults";
    // Each of the three lists takes one fault or an array of faults.
    onlyKeys(r, *x, at, {"capabilities", "read", "write"});
    if (const Value* y = x->find("capabilities")) m.capabilitiesFaults = faultList(r, *y, at + ".capabilities", true);
    if (const Value* y = x->find("read")) m.readFaults = faultList(r, *y, at + ".read", false);
    if (const Value* y = x->find("write")) m.writeFaults = faultList(r, *y, at + ".write", false);
  }
  return m;
}

std::filesystem::path besideFixture(const std::filesystem::path& fixturePath, const std::string& name) {
  const std::filesystem::path p(name);
  // An absolute name is kept; a relative one is taken beside the fixture, so "state.json" for
  // tests/f.json becomes tests/state.json.
  return p.is_absolute() ? p : fixturePath.parent_path() / p;
}

}  // namespace

core::Result<SimMonitorFixture> parseSimMonitorFixture(std::string_view jsonText,
                                                       const std::filesystem::path& fixturePath) {
  json::ParseError parseError;
  std::optional<Value> root = json::parse(jsonText, &parseError);
  if (!root) {
    // A JSON syntax error reports the parser's message and byte offset; the Reader is not used
    // yet.
    return core::fail("not JSON (" + parseError.message + " at byte " + std::to_string(parseError.offset) + ")");
  }
  Reader r;
  SimMonitorFixture fixture;
  fixture.path = fixturePath;
  // The default files sit beside the fixture, named after it: f.json gives f.json.state and
  // f.json.journal; state_file and journal override them.
  fixture.stateFile = fixturePath.string() + ".state";
  fixture.journalFile = fixturePath.string() + ".journal";
  onlyKeys(r, *root, "fixture",
           {"format", "computer", "state_file", "journal", "display_config", "error_texts", "monitors",
            "ddc_worker"});  // the worker's faults: platform/sim/ddc_worker
  // A bad top-level key stops here, before any value is read.
  if (r.failed()) return core::fail(r.error);

  if (const Value* x = root->find("format")) {
    // "format" may be left out; when given it must match exactly.
    if (text(r, *x, "format") != "zorvane-sim-monitors/1") r.fail("format", "expected \"zorvane-sim-monitors/1\"");
  }
  // computer is read before the monitors whatever its place in the text, since monitor() puts it
  // in each state key.
  if (const Value* x = root->find("computer")) fixture.computer = text(r, *x, "computer");
  if (const Value* x = root->find("state_file")) fixture.stateFile = besideFixture(fixturePath, text(r, *x, "state_file"));
  if (const Value* x = root->find("journal")) fixture.journalFile = besideFixture(fixturePath, text(r, *x, "journal"));
  if (const Value* x = root->find("display_config")) {
    onlyKeys(r, *x, "display_config", {"fail", "error"});
    if (const Value* y = x->find("fail")) {
      const std::string s = text(r, *y, "display_config.fail");
      if (s == "buffer_sizes") {
        fixture.displayConfigFault = SimMonitorFixture::DisplayConfigFault::bufferSizes;
      } else if (s == "query") {
        fixture.displayConfigFault = SimMonitorFixture::DisplayConfigFault::query;
      } else {
        r.fail("display_config.fail", "expected \"buffer_sizes\" or \"query\"");
      }
    }
    // Set only when display_config is given; its error key overrides it.
    fixture.displayConfigError = 31;  // ERROR_GEN_FAILURE
    if (const Value* y = x->find("error")) fixture.displayConfigError = u32(r, *y, "display_config.error");
  }
  if (const Value* x = root->find("error_texts")) {
    if (x->kind() != ValueKind::Object) r.fail("error_texts", "expected an object");
    for (const json::Member& m : x->asObject()) {
      std::optional<int64_t> code = parseIntegerText(m.first);
      // Keys are error codes in integer text from 0 to 0xFFFFFFFF; the first bad key ends the
      // loop, and a code given twice in two spellings keeps the later text.
      if (!code || *code < 0 || *code > 0xFFFFFFFFLL) {
        r.fail("error_texts." + m.first, "the key is not an error code");
        break;
      }
      fixture.errorTexts[static_cast<uint32_t>(*code)] = text(r, m.second, "error_texts." + m.first);
    }
  }
  if (const Value* x = root->find("monitors")) {
    if (x->kind() != ValueKind::Array) r.fail("monitors", "expected an array");
    std::set<std::string> ids;
    // The loop ends after the first monitor that fails; that monitor is still pushed, but the
    // failure check below drops the whole fixture.
    for (std::size_t i = 0; i < x->asArray().size() && !r.failed(); ++i) {
      SimMonitor m = monitor(r, x->asArray()[i], i, fixture.computer);
      // Only ids of monitors that parsed are compared; state keys are not, so shared_id may
      // repeat.
      if (!r.failed() && !ids.insert(m.id).second) {
        r.fail("monitors[" + std::to_string(i) + "].id", "\"" + m.id + "\" is used twice");
      }
      fixture.monitors.push_back(std::move(m));
    }
  }
  // Any error recorded anywhere fails the whole fixture with the first message.
  if (r.failed()) return core::fail(r.error);
  return fixture;
}

core::Result<SimMonitorFixture> loadSimMonitorFixture(const std::filesystem::path& fixturePath) {
  // Read in binary, whole, so the parser gets the file's bytes unchanged and byte offsets in
  // errors match the file.
  std::ifstream in(fixturePath, std::ios::binary);
  if (!in) return core::fail(fixturePath.string() + ": cannot be read");
  std::stringstream buffer;
  buffer << in.rdbuf();
  core::Result<SimMonitorFixture> fixture = parseSimMonitorFixture(buffer.str(), fixturePath);
  // Both read and parse failures name the fixture's path first.
  if (!fixture) return core::fail(fixturePath.string() + ": " + fixture.error());
  return fixture;
}

}  // namespace zorvane::platform::sim
