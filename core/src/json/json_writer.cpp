#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/src/json/json_escape.h"
#include "zorvane/core/json_value.h"

namespace zorvane::json {

namespace {

void writeString(std::string& out, std::string_view text) {
  out += '"';
  appendEscaped(out, text);
  out += '"';
}

void writeInt(std::string& out, int64_t i) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, result.ptr);
}

// "%.6g" without the C locale: to_chars with the general format and a
// precision is defined as printf's %g in the "C" locale.
void writeDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  auto result = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
  out.append(buf, result.ptr);
}

void newline(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  // Iterative, with its own stack of open containers, so that the depth of
  // a value built in code is limited by memory, not by the thread's stack.
  void write(const Value& root) {
    open(root);
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      const std::size_t depth = stack_.size() - 1;  // of the open container
      const std::size_t count = frame.elements ? frame.elements->size() : frame.members->size();
      if (frame.next == count) {
        if (pretty_) newline(out_, depth);
        out_ += frame.elements ? ']' : '}';
        stack_.pop_back();
        continue;
      }
      if (frame.next > 0) out_ += ',';
      if (pretty_) newline(out_, depth + 1);
      const Value* child = nullptr;
      if (frame.elements) {
        child = &(*frame.elements)[frame.next];
      } else {
        const Member& member = (*frame.members)[frame.next];
        writeString(out_, member.first);
        out_ += pretty_ ? ": " : ":";
        child = &member.second;
      }
      ++frame.next;
      open(*child);  // may push: `frame` is not used after this
    }
  }

 private:
  struct Frame {
    const Array* elements = nullptr;  // exactly one of these is set
    const Object* members = nullptr;
    std::size_t next = 0;
  };

  std::string& out_;
  const bool pretty_;
  std::vector<Frame> stack_;

  // Writes a scalar or an empty container whole; opens any other container.
  void open(const Value& v) {
    switch (v.kind()) {
      case ValueKind::Null: out_ += "null"; break;
      case ValueKind::Bool: out_ += v.boolValue() ? "true" : "false"; break;
      case ValueKind::Int: writeInt(out_, v.intValue()); break;
      case ValueKind::Double: writeDouble(out_, v.doubleValue()); break;
      case ValueKind::String: writeString(out_, v.stringValue()); break;
      case ValueKind::Array:
        if (v.asArray().empty()) {
          out_ += "[]";
        } else {
          out_ += '[';
          stack_.push_back(Frame{&v.asArray(), nullptr, 0});
        }
        break;
      case ValueKind::Object:
        if (v.asObject().empty()) {
          out_ += "{}";
        } else {
          out_ += '{';
          stack_.push_back(Frame{nullptr, &v.asObject(), 0});
        }
        break;
    }
  }
};

}  // namespace

std::string Value::dump(bool pretty) const {
  std::string out;
  Writer(out, pretty).write(*this);
  if (pretty) out += '\n';
  return out;
}

}  // namespace zorvane::json
