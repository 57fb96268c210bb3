/*
 * Parses a monitor's DDC/CI capabilities string into a CapabilitiesInfo, tolerating malformed text
 * and recording each problem as a warning instead of failing. parseCapabilities strips NUL bytes
 * and outer blanks, peels off the outer parentheses, and hands the inside to
 * splitCapabilitySections, which cuts it into name(value) pairs. Vcp sections go through
 * parseVcpSection, the cmds section through parseHexList, and a few text sections are copied as
 * they are. The VCP entries end up sorted by code.
 */
#include "zorvane/display/capabilities.h"

#include <algorithm>
#include <map>

#include "core/src/text/ascii.h"

namespace zorvane::display {
namespace {

// The narrower set used where the text only tolerates line-level blanks.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool onlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isBlank);
}

// Position just past the ")" that closes the "(" at open, or the end of the
// text when it is never closed.
std::size_t skipBalanced(std::string_view text, std::size_t open) {
  // The "(" at open is counted too, so the result lies just past its own matching ")": for
  // "(a(b)c)" from 0 the result is 7.
  int depth = 0;
  for (std::size_t p = open; p < text.size(); ++p) {
    if (text[p] == '(') {
      ++depth;
    } else if (text[p] == ')') {
      if (--depth == 0) return p + 1;
    }
  }
  return text.size();
}

// Keeps first-seen order and drops repeats, so a value listed twice for one code appears once.
void addUnique(std::vector<uint16_t>& values, uint16_t value) {
  if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

}  // namespace

// Reads hex bytes from position until terminator, a "(", or the end, leaving position on the
// character that stopped it. Characters that are not hex digits separate runs and are skipped. A
// run gives one byte per pair of digits, so "0B10" yields 0x0B and 0x10.
std::vector<uint8_t> parseHexList(std::string_view value, std::size_t& position, char terminator,
                                  std::vector<std::string>& warnings) {
  std::vector<uint8_t> bytes;
  while (position < value.size() && value[position] != terminator) {
    const char c = value[position];
    if (c == '(') break;
    if (core::hexDigitValue(c) < 0) {
      ++position;
      continue;
    }
    const std::size_t start = position;
    while (position < value.size() && core::hexDigitValue(value[position]) >= 0) ++position;
    const std::string_view run = value.substr(start, position - start);
    // A lone digit is taken as a whole byte: "5" gives 0x05, with a warning.
    if (run.size() == 1) {
      warnings.push_back("Single-digit hex token '" + std::string(run) + "' interpreted as 0x0" +
                         std::string(run));
      bytes.push_back(static_cast<uint8_t>(core::hexDigitValue(run[0])));
      continue;
    }
    // For an odd run such as "1A2" the pair loop below stops after "1A", giving 0x1A and dropping
    // the "2".
    if (run.size() % 2 != 0) {
      warnings.push_back("Odd-length hex run '" + std::string(run) + "'; last digit ignored");
    }
    for (std::size_t i = 0; i + 1 < run.size(); i += 2) {
      bytes.push_back(static_cast<uint8_t>(core::hexDigitValue(run[i]) * 16 + core::hexDigitValue(run[i + 1])));
    }
  }
  return bytes;
}

// Cuts text into a name followed by a parenthesised value, e.g. "prot(monitor)type(lcd)" gives
// prot = "monitor" and type = "lcd".
std::vector<CapabilitySection> splitCapabilitySections(std::string_view text,
                                                       std::vector<std::string>& warnings) {
  std::vector<CapabilitySection> sections;
  std::size_t p = 0;
  for (;;) {
    while (p < text.size() && (core::isAsciiSpace(text[p]) || text[p] == ')')) ++p;
    if (p >= text.size()) break;

    const std::size_t open = text.find('(', p);
    if (open == std::string_view::npos) {
      const std::string_view rest = text.substr(p);
      if (!onlyBlanks(rest)) {
        warnings.push_back("Trailing text without value ignored: '" + std::string(rest.substr(0, 40)) +
                           "'");
      }
      break;
    }

    CapabilitySection section;
    // Blanks are dropped from the name, so " model (x)" and "model(x)" give the same section name.
    for (std::size_t i = p; i < open; ++i) {
      if (!core::isAsciiSpace(text[i])) section.name.push_back(text[i]);
    }

    int depth = 1;
    std::size_t q = open + 1;
    for (; q < text.size(); ++q) {
      if (text[q] == '(') {
        ++depth;
      } else if (text[q] == ')' && --depth == 0) {
        break;
      }
    }
    // An unclosed value takes the rest of the text and ends the split, so no later section is
    // found.
    if (depth > 0) {
      warnings.push_back("Unbalanced parentheses in '" + section.name + "' section");
      section.value = std::string(text.substr(open + 1));
      p = text.size();
    } else {
      section.value = std::string(text.substr(open + 1, q - open - 1));
      p = q + 1;
    }
    // Names are lowercased so the caller's comparisons with "vcp", "cmds" and the rest ignore
    // case.
    for (char& c : section.name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

// Merges into the entries already in info.vcp, keyed by code through a std::map, and writes them
// back sorted by code. A hex run creates or marks the entries it names and makes the last of them
// current; a following "(...)" list adds values to that entry. For "10 14(05 08)" codes 10 and 14
// are listed and 14 gets values 05 and 08.
void parseVcpSection(std::string_view value, CapabilitiesInfo& info) {
  std::map<uint8_t, VcpEntry> entries;
  for (const VcpEntry& e : info.vcp) entries[e.code] = e;
  VcpEntry* current = nullptr;

  std::size_t p = 0;
  while (p < value.size()) {
    const char c = value[p];
    if (c == '(') {
      if (current == nullptr) {
        info.warnings.push_back("Value list without a preceding VCP code ignored");
        p = skipBalanced(value, p);
        continue;
      }
      ++p;
      // parseHexList stops at the closing ")" or at a nested "(", so the depth scan below starts
      // on one of those.
      for (uint8_t v : parseHexList(value, p, ')', info.warnings)) addUnique(current->values, v);
      // Whatever follows a nested list inside this one is not trusted.
      int depth = 1;
      for (; p < value.size(); ++p) {
        if (value[p] == '(') {
          info.warnings.push_back("Nested value list ignored");
          ++depth;
        } else if (value[p] == ')' && --depth == 0) {
          ++p;
          break;
        }
      }
      continue;
    }
    if (core::hexDigitValue(c) >= 0) {
      const std::size_t before = p;
      // With "(" as terminator the run stops at a value list, leaving current on the code that
      // owns that list.
      for (uint8_t code : parseHexList(value, p, '(', info.warnings)) {
        VcpEntry& entry = entries[code];
        entry.code = code;
        entry.listed = true;
        current = &entry;  // std::map keeps element addresses stable
      }
      if (p == before) ++p;
      continue;
    }
    ++p;
  }

  info.vcp.clear();
  for (auto& [code, entry] : entries) info.vcp.push_back(std::move(entry));
}

CapabilitiesInfo parseCapabilities(std::string_view input) {
  CapabilitiesInfo info;
  info.raw = std::string(input);

  // Removing every NUL byte means no section value holds "\0", so the cmds list read below runs to
  // its end or its first "(".
  std::string text;
  text.reserve(input.size());
  for (char c : input) {
    if (c != '\0') text.push_back(c);
  }
  std::size_t end = text.size();
  while (end > 0 && core::isAsciiSpace(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && isBlank(text[begin])) ++begin;
  const std::string_view work = std::string_view(text).substr(begin, end - begin);
  if (work.empty()) {
    info.warnings.push_back("Empty capabilities string");
    return info;
  }
  info.parsed = true;

  std::string_view inner;
  // A ")" seen while depth is 1 closes the outer "("; inner pairs lower the depth first, so
  // "(a(b)c)x" closes at 6 and warns about the "x".
  if (work[0] == '(') {
    std::size_t close = std::string_view::npos;
    int depth = 0;
    for (std::size_t p = 0; p < work.size(); ++p) {
      if (work[p] == '(') {
        ++depth;
      } else if (work[p] == ')') {
        if (depth == 1) {
          close = p;
          break;
        }
        --depth;
      }
    }
    if (close != std::string_view::npos) {
      inner = work.substr(1, close - 1);
      if (!onlyBlanks(work.substr(close + 1))) {
        info.warnings.push_back("Text after closing parenthesis ignored");
      }
    } else {
      info.warnings.push_back("Outer parenthesis not closed");
      inner = work.substr(1);
    }
  } else {
    info.warnings.push_back("Capabilities string has no outer parentheses");
    inner = work;
  }

  bool sawVcp = false;
  for (const CapabilitySection& section : splitCapabilitySections(inner, info.warnings)) {
    if (section.name == "vcp") {
      if (sawVcp) info.warnings.push_back("Multiple vcp sections; merged");
      sawVcp = true;
      // Each vcp section is parsed into its own scratch info; codes not yet seen are appended, and
      // for a code already present its values are appended to the existing entry.
      CapabilitiesInfo scratch;
      parseVcpSection(section.value, scratch);
      for (VcpEntry& entry : scratch.vcp) {
        auto it = std::find_if(info.vcp.begin(), info.vcp.end(),
                               [&](const VcpEntry& e) { return e.code == entry.code; });
        if (it == info.vcp.end()) {
          info.vcp.push_back(std::move(entry));
        } else {
          it->values.insert(it->values.end(), entry.values.begin(), entry.values.end());
        }
      }
      info.warnings.insert(info.warnings.end(), scratch.warnings.begin(), scratch.warnings.end());
    } else if (section.name == "cmds") {
      std::size_t position = 0;
      info.commands = parseHexList(section.value, position, '\0', info.warnings);
    } else if (section.name == "mccs_ver") {
      info.mccsVersion = section.value;
    } else if (section.name == "model") {
      info.model = section.value;
    } else if (section.name == "type") {
      info.type = section.value;
    }
  }
  if (!sawVcp) info.warnings.push_back("No vcp(...) section found");

  // Sorting here also orders codes appended from later vcp sections, which parseVcpSection sorted
  // only within their own section.
  std::sort(info.vcp.begin(), info.vcp.end(),
            [](const VcpEntry& a, const VcpEntry& b) { return a.code < b.code; });
  return info;
}

}  // namespace zorvane::display
