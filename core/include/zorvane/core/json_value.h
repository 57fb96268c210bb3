#pragma once
// json::Value: the program's one in-memory JSON document. A small tagged
// value; arrays and objects live in shared, reference-counted storage, so a
// copy of an array or object is cheap and SHARES it: append/set through
// either copy is seen through both (there is no copy-on-write). Object
// members keep insertion order and may repeat a key; lookups take the first.
//
// Not thread-safe: a value and every value sharing its storage must not be
// modified on one thread while another reads it.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zorvane::json {

enum class ValueKind : int {
  Null = 0,
  Bool = 1,
  Int = 2,
  Double = 3,
  String = 4,
  Array = 5,
  Object = 6,
};

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
 public:
  Value() noexcept = default;  // null
  Value(const char* text) : data_(std::string(text)) {}
  Value(std::string text) noexcept : data_(std::move(text)) {}
  Value(bool b) noexcept : data_(b) {}
  Value(double d) noexcept : data_(d) {}
  // Every integer type that fits in an int64 (so that Value(5) or a port
  // number is not ambiguous between bool, int64 and double).
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> &&
             (std::is_signed_v<T> || sizeof(T) < sizeof(int64_t)))
  Value(T i) noexcept : data_(static_cast<int64_t>(i)) {}
  Value(Array elements);
  Value(Object members);
  // Without this, any other pointer would silently become a bool.
  template <class T>
  Value(const T*) = delete;

  static Value array();   // new empty array with its own storage
  static Value object();  // new empty object with its own storage

  Value(const Value&) = default;
  // Safe when `other` lives inside this value's own tree (v = *v.find("k")).
  Value& operator=(const Value& other);
  // A moved-from value is null.
  Value(Value&& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value();

  ValueKind kind() const noexcept { return static_cast<ValueKind>(data_.index()); }

  // Payloads. Callers test kind() first; on another kind these return
  // false, 0, 0.0 or an empty string rather than failing.
  bool boolValue() const noexcept;
  int64_t intValue() const noexcept;
  double doubleValue() const noexcept;
  const std::string& stringValue() const noexcept;

  // A copy of the string, or fallback when the value is not a string.
  std::string asString(std::string fallback) const;
  // The elements (members) of an array (object), else one shared empty
  // vector that is never modified.
  const Array& asArray() const noexcept;
  const Object& asObject() const noexcept;
  // The value of the first member whose key has exactly these bytes; null
  // when there is none or this is not an object.
  const Value* find(std::string_view key) const noexcept;

  // Turns a non-array into an empty array first (dropping what it held),
  // appends, and returns the stored element.
  Value& append(Value element);
  // Turns a non-object into an empty object first (dropping what it held).
  // Replaces the value of the first member with this key in place, else
  // appends the member. Returns the stored value.
  Value& set(std::string key, Value value);

  // Compact text (no whitespace outside strings) or pretty text (two-space
  // indent, ": " after keys, a final line feed). Defined in json_writer.cpp.
  // The writer keeps its own stack, so any depth built in code is written
  // (pretty text grows with the square of the depth). It assumes the value
  // is a tree: a container that holds itself (only possible by appending a
  // copy of it to itself) is not a JSON document and is never finished.
  std::string dump(bool pretty) const;

 private:
  using ArrayPtr = std::shared_ptr<Array>;
  using ObjectPtr = std::shared_ptr<Object>;
  // The alternative index is the ValueKind.
  std::variant<std::monostate, bool, int64_t, double, std::string, ArrayPtr, ObjectPtr> data_;

  bool isContainer() const noexcept { return data_.index() >= 5; }
  void releaseTree() noexcept;
};

}  // namespace zorvane::json
