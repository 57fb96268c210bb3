#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "zorvane/core/json.h"
#include "core/src/text/ascii.h"
#include "core/src/text/utf8.h"

// Error positions (ParseError::offset), each the byte where reading stopped:
//   "nesting too deep"     where the too-deep value would begin: just after
//                          the opening bracket/brace (and the whitespace after
//                          it) or just after the comma or colon before it
//   "unexpected end"       the end of the text
//   "unexpected character" the byte that starts no value
//   "bad number"           the first byte of the number text that the numeric
//                          conversion did not consume (the number's first byte
//                          when it consumed none: "-", "--1"; the "e" of "1e")
//   "bad \u escape"        just after the "u" (fewer than four bytes remain)
//   "bad hex digit"        the byte that is not a hexadecimal digit
//   "bad escape"           just after the backslash: the byte that is no
//                          escape, or the end of the text
//   "unterminated string"  the end of the text
//   "expected , or ]", "expected key", "expected :", "expected , or }"
//                          the byte found instead, or the end of the text
//   "trailing characters"  the first byte after the value that is not
//                          whitespace

namespace zorvane::json {

namespace {

constexpr int kMaxDepth = 64;

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberByte(char c) {
  return isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// For a decimal text that matched the number pattern but is out of a
// double's range: true when it is too large (magnitude of at least 1), false
// when it is too small. Only the position of the first non-zero digit and the
// exponent matter.
bool decimalOverflows(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  int64_t magnitude = 0;  // decimal exponent of the first non-zero digit, plus one
  bool seenPoint = false;
  bool seenNonZero = false;
  int64_t intDigits = 0;
  int64_t leadingFractionZeros = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    char c = text[i];
    if (c == '.') {
      seenPoint = true;
    } else if (!seenNonZero && c == '0') {
      if (seenPoint) ++leadingFractionZeros;
    } else {
      if (!seenNonZero) magnitude = seenPoint ? -leadingFractionZeros : 0;
      seenNonZero = true;
      if (!seenPoint) ++intDigits;
    }
  }
  if (!seenNonZero) return false;  // zero never leaves the range
  if (intDigits > 0) magnitude = intDigits;
  int64_t exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && isDigit(text[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : text_(text), arrayScratch_(kMaxDepth + 1), objectScratch_(kMaxDepth + 1) {}

  std::optional<Value> parseDocument(ParseError* error) {
    Value value;
    if (readValue(value, 0)) {
      skipWhitespace();
      if (pos_ == text_.size()) return value;
      fail("trailing characters", pos_);
    }
    if (error) {
      error->offset = errorOffset_;
      error->message = errorMessage_;
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  const char* errorMessage_ = nullptr;
  std::size_t errorOffset_ = 0;
  // Containers and strings are collected in buffers reused across the
  // document (one per depth for containers, which nest) and then copied into
  // storage of exactly the right size: two allocations per container and at
  // most one per string, instead of one per growth step.
  std::vector<Array> arrayScratch_;
  std::vector<Object> objectScratch_;
  std::string stringScratch_;

  bool atEnd() const { return pos_ >= text_.size(); }
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  // Keeps the first error only.
  bool fail(const char* message, std::size_t offset) {
    if (!errorMessage_) {
      errorMessage_ = message;
      errorOffset_ = offset;
    }
    return false;
  }

  void skipWhitespace() {
    while (pos_ < text_.size() && isWhitespace(text_[pos_])) ++pos_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool readValue(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep", pos_);
    skipWhitespace();
    if (atEnd()) return fail("unexpected end", pos_);
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      return readObject(out, depth);
    }
    if (c == '[') {
      ++pos_;
      return readArray(out, depth);
    }
    if (c == '"') {
      ++pos_;
      if (!readString()) return false;
      out = Value(stringScratch_);
      return true;
    }
    if (c == '-' || isDigit(c)) return readNumber(out);
    // What follows a literal is left to the enclosing container or to the
    // trailing-characters check.
    if (c == 't' && literal("true")) {
      out = Value(true);
      return true;
    }
    if (c == 'f' && literal("false")) {
      out = Value(false);
      return true;
    }
    if (c == 'n' && literal("null")) {
      out = Value();
      return true;
    }
    return fail("unexpected character", pos_);
  }

  bool readArray(Value& out, int depth) {
    skipWhitespace();
    if (at(']')) {
      ++pos_;
      out = Value::array();
      return true;
    }
    Array& elements = arrayScratch_[static_cast<std::size_t>(depth)];
    elements.clear();
    for (;;) {
      if (!readValue(elements.emplace_back(), depth + 1)) return false;
      skipWhitespace();
      if (at(',')) {
        ++pos_;
        continue;
      }
      if (at(']')) {
        ++pos_;
        out = Value(Array(std::make_move_iterator(elements.begin()),
                          std::make_move_iterator(elements.end())));
        elements.clear();
        return true;
      }
      return fail("expected , or ]", pos_);
    }
  }

  bool readObject(Value& out, int depth) {
    skipWhitespace();
    if (at('}')) {
      ++pos_;
      out = Value::object();
      return true;
    }
    Object& members = objectScratch_[static_cast<std::size_t>(depth)];
    members.clear();
    for (;;) {
      skipWhitespace();
      if (!at('"')) return fail("expected key", pos_);
      ++pos_;
      if (!readString()) return false;
      skipWhitespace();
      if (!at(':')) return fail("expected :", pos_);
      ++pos_;
      Member& member = members.emplace_back(stringScratch_, Value());
      if (!readValue(member.second, depth + 1)) return false;
      skipWhitespace();
      if (at(',')) {
        ++pos_;
        continue;
      }
      if (at('}')) {
        ++pos_;
        out = Value(Object(std::make_move_iterator(members.begin()),
                           std::make_move_iterator(members.end())));
        members.clear();
        return true;
      }
      return fail("expected , or }", pos_);
    }
  }

  // Four hexadecimal digits at pos_ (just after a "\u").
  bool readHex4(uint32_t& unit) {
    if (text_.size() - pos_ < 4) return fail("bad \\u escape", pos_);
    unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int digit = core::hexDigitValue(text_[pos_ + i]);
      if (digit < 0) return fail("bad hex digit", pos_ + i);
      unit = (unit << 4) | static_cast<uint32_t>(digit);
    }
    pos_ += 4;
    return true;
  }

  // From just after the opening quotation mark to just after the closing
  // one, into stringScratch_.
  bool readString() {
    std::string& out = stringScratch_;
    out.clear();
    for (;;) {
      const std::size_t runStart = pos_;
      while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\') ++pos_;
      out.append(text_.data() + runStart, pos_ - runStart);
      if (atEnd()) return fail("unterminated string", pos_);
      if (text_[pos_] == '"') {
        ++pos_;
        return true;
      }
      ++pos_;  // the backslash
      if (atEnd()) return fail("bad escape", pos_);
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t unit = 0;
          if (!readHex4(unit)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const std::size_t second = pos_;
            pos_ += 2;
            uint32_t low = 0;
            if (!readHex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = second;  // not a pair: the second escape stands on its own
            }
          }
          // A lone surrogate is kept as its three-byte form.
          core::appendUtf8(out, unit);
          break;
        }
        default:
          return fail("bad escape", pos_ - 1);
      }
    }
  }

  bool readNumber(Value& out) {
    const std::size_t start = pos_;
    std::size_t end = pos_;
    if (text_[end] == '-') ++end;
    bool isDouble = false;
    for (; end < text_.size() && isNumberByte(text_[end]); ++end) {
      const char c = text_[end];
      if (c == '.' || c == 'e' || c == 'E') isDouble = true;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + end;
    // from_chars: locale-independent; on a range error it leaves the value
    // alone and still reports how far the text matched.
    std::from_chars_result result{};
    if (isDouble) {
      double d = 0;
      result = std::from_chars(first, last, d);
      if (result.ec == std::errc::result_out_of_range) {
        const bool negative = *first == '-';
        if (decimalOverflows(std::string_view(first, static_cast<std::size_t>(last - first)))) {
          d = negative ? -std::numeric_limits<double>::infinity()
                       : std::numeric_limits<double>::infinity();
        } else {
          d = negative ? -0.0 : 0.0;
        }
      }
      out = Value(d);
    } else {
      int64_t i = 0;
      result = std::from_chars(first, last, i);
      if (result.ec == std::errc::result_out_of_range) {
        i = *first == '-' ? std::numeric_limits<int64_t>::min()
                          : std::numeric_limits<int64_t>::max();
      }
      out = Value(i);
    }
    const char* stop = result.ec == std::errc::invalid_argument ? first : result.ptr;
    if (stop != last) {
      out = Value();
      return fail("bad number", start + static_cast<std::size_t>(stop - first));
    }
    pos_ = end;
    return true;
  }
};

}  // namespace

std::optional<Value> parse(std::string_view text, ParseError* error) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return Reader(text).parseDocument(error);
}

}  // namespace zorvane::json
