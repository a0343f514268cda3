#pragma once

// A small strict JSON reader (RFC 8259) for checking the program's output: it
// accepts nothing that a conforming parser could read differently, and keeps
// what the checks compare (member order, number texts, decoded strings).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaugelens::fuzz {

/// One JSON value.
struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;               ///< a number as written, or a string decoded to UTF-8
  std::vector<JsonValue> items;   ///< array elements, or object member values
  std::vector<std::string> keys;  ///< object member names, in document order
};

/// How much whitespace the reader lets through between tokens.
enum class JsonLayout {
  any,      ///< space, tab, line feed and carriage return, as RFC 8259 allows
  compact,  ///< none at all
};

/// Reads `text` as one JSON value and nothing else. Refuses invalid UTF-8,
/// control characters in strings, unknown or lone-surrogate escapes, leading
/// zeros, duplicate member names and nesting deeper than 64 levels.
[[nodiscard]] std::optional<JsonValue> parse_json(std::string_view text,
                                                  JsonLayout layout = JsonLayout::any);

}  // namespace gaugelens::fuzz
