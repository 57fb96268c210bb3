#include "zorvane/core/json_value.h"

namespace zorvane::json {

namespace {

const Array& emptyArray() {
  static const Array* const empty = new Array();
  return *empty;
}

const Object& emptyObject() {
  static const Object* const empty = new Object();
  return *empty;
}

const std::string& emptyString() {
  static const std::string* const empty = new std::string();
  return *empty;
}

}  // namespace

Value::Value(Array elements) : data_(std::make_shared<Array>(std::move(elements))) {}
Value::Value(Object members) : data_(std::make_shared<Object>(std::move(members))) {}

Value Value::array() { return Value(Array{}); }
Value Value::object() { return Value(Object{}); }

Value& Value::operator=(const Value& other) {
  Value copy(other);
  return *this = std::move(copy);
}

Value::Value(Value&& other) noexcept : data_(std::move(other.data_)) {
  other.data_.emplace<std::monostate>();
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Old content dies with `old`, after this holds the new one, so a value
    // moved from inside its own tree stays valid.
    Value old;
    old.data_ = std::move(data_);
    data_ = std::move(other.data_);
    other.data_.emplace<std::monostate>();
  }
  return *this;
}

Value::~Value() {
  if (isContainer()) releaseTree();
}

// Destroying nested containers recursively takes stack in proportion to the
// depth, and a value built in code may be nested far deeper than anything the
// reader accepts. Up to kRecursiveLevels levels are released the plain way
// (fast); below that, containers owned by nothing else hand their nested
// containers to a work list, so every destructor under it finds its children
// already gone and returns at once.
void Value::releaseTree() noexcept {
  constexpr int kRecursiveLevels = 128;
  static thread_local int levels = 0;
  if (levels < kRecursiveLevels) {
    ++levels;
    data_.emplace<std::monostate>();
    --levels;
    return;
  }
  std::vector<Value> pending;
  auto takeChildren = [&pending](Value& v) {
    if (auto* a = std::get_if<ArrayPtr>(&v.data_); a && *a && a->use_count() == 1) {
      for (Value& e : **a) {
        if (e.isContainer()) pending.push_back(std::move(e));
      }
    } else if (auto* o = std::get_if<ObjectPtr>(&v.data_); o && *o && o->use_count() == 1) {
      for (Member& m : **o) {
        if (m.second.isContainer()) pending.push_back(std::move(m.second));
      }
    }
  };
  takeChildren(*this);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    takeChildren(v);
  }
}

bool Value::boolValue() const noexcept {
  const bool* b = std::get_if<bool>(&data_);
  return b ? *b : false;
}

int64_t Value::intValue() const noexcept {
  const int64_t* i = std::get_if<int64_t>(&data_);
  return i ? *i : 0;
}

double Value::doubleValue() const noexcept {
  const double* d = std::get_if<double>(&data_);
  return d ? *d : 0.0;
}

const std::string& Value::stringValue() const noexcept {
  const std::string* s = std::get_if<std::string>(&data_);
  return s ? *s : emptyString();
}

std::string Value::asString(std::string fallback) const {
  const std::string* s = std::get_if<std::string>(&data_);
  return s ? *s : fallback;
}

const Array& Value::asArray() const noexcept {
  const ArrayPtr* a = std::get_if<ArrayPtr>(&data_);
  return a && *a ? **a : emptyArray();
}

const Object& Value::asObject() const noexcept {
  const ObjectPtr* o = std::get_if<ObjectPtr>(&data_);
  return o && *o ? **o : emptyObject();
}

const Value* Value::find(std::string_view key) const noexcept {
  for (const Member& m : asObject()) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Value& Value::append(Value element) {
  if (kind() != ValueKind::Array) *this = array();
  Array& elements = *std::get<ArrayPtr>(data_);
  elements.push_back(std::move(element));
  return elements.back();
}

Value& Value::set(std::string key, Value value) {
  if (kind() != ValueKind::Object) *this = object();
  Object& members = *std::get<ObjectPtr>(data_);
  for (Member& m : members) {
    if (m.first == key) {
      m.second = std::move(value);
      return m.second;
    }
  }
  members.emplace_back(std::move(key), std::move(value));
  return members.back().second;
}

}  // namespace zorvane::json
