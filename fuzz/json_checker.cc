/*
 * Reads JSON by recursive descent: one cursor moves forward over the text, and each parsing method
 * leaves it just past what it took. parse_value chooses the branch from a single character, and
 * objects and arrays call back into it one level deeper. A failure is an empty optional that every
 * caller hands straight up. The cursor is not put back then, so a Reader serves for one document.
 */
#include "json_checker.h"

#include <cstdint>

#include "fuzz_check.h"

namespace gaugelens::fuzz {
namespace {

// Bounds the recursion, so that deeply nested input cannot exhaust the stack. The outermost value
// has depth 0; one at depth 64 is still read, one at 65 refused.
constexpr int MAX_DEPTH = 64;

class Reader {
 public:
  Reader(std::string_view text, JsonLayout layout) : text_(text), layout_(layout) {}

  std::optional<JsonValue> document() {
    skip_whitespace();
    std::optional<JsonValue> value = parse_value(0);
    if (!value) return std::nullopt;
    skip_whitespace();
    // Text left over is a failure; this is also what refuses 01 or truex at the top level, where
    // the value itself ends early.
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Must not be called at the end of the text: each caller tests at_end() first.
  char peek() const { return text_[pos_]; }

  void skip_whitespace() {
    // In the compact layout the cursor stays put, so a stray space meets the next token test and
    // fails there.
    if (layout_ == JsonLayout::compact) return;
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++pos_;
  }

  bool consume(char c) {
    if (at_end() || peek() != c) return false;
    ++pos_;
    return true;
  }

  bool consume_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<JsonValue> parse_value(int depth) {
    if (at_end() || depth > MAX_DEPTH) return std::nullopt;
    JsonValue value;
    switch (peek()) {
      case '{':
        return parse_object(depth);
      case '[':
        return parse_array(depth);
      case '"': {
        std::optional<std::string> s = parse_string();
        if (!s) return std::nullopt;
        value.kind = JsonValue::Kind::string;
        value.text = std::move(*s);
        return value;
      }
      case 'n':
        if (!consume_word("null")) return std::nullopt;
        // The defaults of JsonValue already describe null.
        return value;
      case 't':
      case 'f':
        value.kind = JsonValue::Kind::boolean;
        value.boolean = peek() == 't';
        if (!consume_word(value.boolean ? "true" : "false")) return std::nullopt;
        return value;
      default:
        // Any other character lands here, a closing bracket included, and is refused unless it
        // begins a number.
        return parse_number();
    }
  }

  std::optional<JsonValue> parse_object(int depth) {
    ++pos_;  // '{'
    JsonValue value;
    value.kind = JsonValue::Kind::object;
    skip_whitespace();
    if (consume('}')) return value;
    for (;;) {
      skip_whitespace();
      // Also refuses a comma before the closing brace, as in {"a":1,}.
      if (at_end() || peek() != '"') return std::nullopt;
      std::optional<std::string> name = parse_string();
      if (!name) return std::nullopt;
      for (const std::string& key : value.keys) {
        if (key == *name) return std::nullopt;
      }
      skip_whitespace();
      if (!consume(':')) return std::nullopt;
      skip_whitespace();
      std::optional<JsonValue> member = parse_value(depth + 1);
      if (!member) return std::nullopt;
      // Both vectors grow together, only once the member is complete, so keys[i] names items[i].
      value.keys.push_back(std::move(*name));
      value.items.push_back(std::move(*member));
      skip_whitespace();
      if (consume('}')) return value;
      if (!consume(',')) return std::nullopt;
    }
  }

  std::optional<JsonValue> parse_array(int depth) {
    ++pos_;  // '['
    JsonValue value;
    value.kind = JsonValue::Kind::array;
    skip_whitespace();
    if (consume(']')) return value;
    for (;;) {
      skip_whitespace();
      // After a comma a value must follow: in [1,] this call meets the bracket and fails.
      std::optional<JsonValue> item = parse_value(depth + 1);
      if (!item) return std::nullopt;
      value.items.push_back(std::move(*item));
      skip_whitespace();
      if (consume(']')) return value;
      if (!consume(',')) return std::nullopt;
    }
  }

  bool digits(bool at_least_one) {
    const std::size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9')
      ++pos_;
    return !at_least_one || pos_ > start;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  std::optional<JsonValue> parse_number() {
    const std::size_t start = pos_;
    consume('-');
    // For 01 the number ends after the 0, and the caller then fails on the 1, where it expects a
    // comma, a closing bracket or the end.
    if (consume('0')) {
      // no further integer digits: a leading zero stands alone
    } else if (!at_end() && peek() >= '1' && peek() <= '9') {
      digits(true);
    } else {
      return std::nullopt;
    }
    // A point needs digits behind it, so 1. is refused; .5 has already failed for want of an
    // integer part.
    if (consume('.') && !digits(true)) return std::nullopt;
    if (consume('e') || consume('E')) {
      // At most one sign: the minus is tried only when no plus was taken.
      if (!consume('+')) consume('-');
      if (!digits(true)) return std::nullopt;
    }
    JsonValue value;
    value.kind = JsonValue::Kind::number;
    // Kept as written, not converted, so 1.0 and 1 stay distinguishable.
    value.text = std::string(text_.substr(start, pos_ - start));
    return value;
  }

  std::optional<std::uint32_t> hex4() {
    // The cursor never passes the end, so the subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    return value;
  }

  std::optional<std::string> parse_string() {
    ++pos_;  // '"'
    std::string out;
    for (;;) {
      if (at_end()) return std::nullopt;
      const char c = text_[pos_++];
      if (c == '"') break;
      // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
      // count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::optional<std::uint32_t> unit = hex4();
          if (!unit) return std::nullopt;
          std::uint32_t cp = *unit;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;  // a lone low surrogate
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!consume('\\') || !consume('u')) return std::nullopt;
            std::optional<std::uint32_t> low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The raw bytes of the literal must be UTF-8; escapes only ever add
    // well-formed sequences, so checking the decoded text is equivalent.
    if (!decode_utf8(out)) return std::nullopt;
    return out;
  }

  // A view, so the caller's text must outlive the Reader; the values returned own copies of their
  // strings.
  std::string_view text_;
  JsonLayout layout_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text, JsonLayout layout) {
  return Reader(text, layout).document();
}

}  // namespace gaugelens::fuzz
