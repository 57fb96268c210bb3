#pragma once
// Members of the settings and state files read into fields. A member that is
// missing or of another kind leaves the field as it was, so a hand-edited file
// with one bad value keeps every other setting and the defaults for the rest.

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

}  // namespace zorvane::json
