#pragma once
// Members of the settings and state files read into fields. A member that is
// missing or of another kind leaves the field as it was, so a hand-edited file
// with one bad value keeps every other setting and the defaults for the rest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvane/core/json_value.h"

namespace zorvane::json {

inline void readString(const Value& object, std::string_view key, std::string& field) {
  const Value* v = object.find(key);
  if (v != nullptr && v->kind() == ValueKind::String) field = v->stringValue();
}

// Only a JSON bool: a 0 or 1 is not taken for one. Field is bool or
// std::optional<bool>.
template <class Field>
void readBool(const Value& object, std::string_view key, Field& field) {
  const Value* v = object.find(key);
  if (v != nullptr && v->kind() == ValueKind::Bool) field = v->boolValue();
}

// The string elements of an array member, appended; other elements skipped.
inline void readStrings(const Value& object, std::string_view key, std::vector<std::string>& list) {
  const Value* v = object.find(key);
  if (v == nullptr || v->kind() != ValueKind::Array) return;
  for (const Value& element : v->asArray()) {
    if (element.kind() == ValueKind::String) list.push_back(element.stringValue());
  }
}

// The "format" member of a settings or state file when it names a format
// other than expected: a file that a later version wrote (or anything else)
// could be read here only by dropping what this version does not know, and
// the next save would write that loss over it. The member as JSON text, cut
// to a length fit for a message; empty when it is expected or missing (a
// file written by hand need not carry it).
inline std::optional<std::string> unknownFormat(const Value& object, std::string_view expected) {
  const Value* v = object.find("format");
  if (v == nullptr || (v->kind() == ValueKind::String && v->stringValue() == expected)) return std::nullopt;
  constexpr std::size_t kShown = 60;
  std::string text = v->dump(false);
  if (text.size() > kShown) {
    std::size_t cut = kShown;
    // Never inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

}  // namespace zorvane::json
