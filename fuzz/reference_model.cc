/*
 * Reads a snapshot line by line and yields either all selected samples or the first fault.
 * reference_parse cuts at line feeds, decodes each piece to code points, trims it, and passes over
 * blank lines, lines starting with # and lines no filter selects. check_line splits a selected
 * line into identity and value token, and reference_value_check judges the token through
 * reference_decimal, which relies on is_decimal_syntax to decide what strtod may see.
 */
#include "reference_model.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "fuzz_check.h"

namespace gaugelens::fuzz {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Only `text` is folded, and only its ASCII letters, so `lower` must already be in lower case.
bool equals_word(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    if (folded != lower[i]) return false;
  }
  return true;
}

/// strtod in the C locale whatever the process locale is.
double c_locale_strtod(const std::string& text, char** end) {
  // Created on the first call and kept for the life of the process. strtod takes its decimal point
  // from the locale, so under one that uses a comma "1.5" would stop after the 1.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text.c_str(), end, c_locale);
}

std::u32string_view trim(std::u32string_view line) {
  while (!line.empty() && is_white_space(line.front()))
    line.remove_prefix(1);
  while (!line.empty() && is_white_space(line.back()))
    line.remove_suffix(1);
  return line;
}

// A plain substring search over the encoded bytes: an empty filter matches every name, an empty
// list of filters matches none.
bool matches_any(std::u32string_view name_prefix, std::span<const std::string> filters) {
  const std::string bytes = encode_utf8(name_prefix);
  for (const std::string& filter : filters) {
    if (bytes.find(filter) != std::string::npos) return true;
  }
  return false;
}

bool is_metric_name(std::u32string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char32_t c = name[i];
    const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    const bool digit = c >= U'0' && c <= U'9';
    if (!(letter || c == U'_' || c == U':' || (i > 0 && digit))) return false;
  }
  return true;
}

/// Checks one selected, trimmed line: nothing when it is a sample (and
/// `sample` is filled), else the fault.
std::optional<std::string_view> check_line(std::u32string_view line, ReferenceSample& sample) {
  // The identity scan, one state per row group of the rule table.
  enum { outside, in_braces, in_quotes, escaped } state = outside;
  // While this is npos the scan goes on; setting it also ends the loop.
  std::size_t identity_end = std::u32string_view::npos;
  for (std::size_t i = 0; i < line.size() && identity_end == std::u32string_view::npos; ++i) {
    const char32_t c = line[i];
    switch (state) {
      case outside:
        if (c == U'{') {
          state = in_braces;
        } else if (c == U'}' || c == U'"') {
          return "invalid label delimiters";
        } else if (is_white_space(c)) {
          // White space ends the identity only outside braces, so `a{b="c d"} 1` is cut after the
          // closing brace and not inside the quotes.
          identity_end = i;
        }
        break;
      case in_braces:
        if (c == U'{') return "invalid label delimiters";
        if (c == U'}') state = outside;
        if (c == U'"') state = in_quotes;
        break;
      case in_quotes:
        if (c == U'\\') state = escaped;
        if (c == U'"') state = in_braces;
        break;
      // Whatever follows a backslash is passed over, so `\"` does not close the quotes and the
      // second backslash of `\\` does not start another escape.
      case escaped:
        state = in_quotes;
        break;
    }
  }
  if (identity_end == std::u32string_view::npos) {
    // The line ended before any white space outside braces: `up` lacks a value, while `up{a="b` is
    // still inside its labels.
    return state == outside ? "missing sample value" : "unterminated label set";
  }
  const std::u32string_view identity = line.substr(0, identity_end);
  std::u32string_view name = identity;
  std::u32string_view labels;
  if (const std::size_t brace = identity.find(U'{'); brace != std::u32string_view::npos) {
    // Text after the closing brace is refused here, as in `a{b="c"}x 1`.
    if (identity.back() != U'}') return "invalid sample identity";
    name = identity.substr(0, brace);
    labels = identity.substr(brace);
  }
  if (!is_metric_name(name)) return "invalid metric name";

  std::u32string_view rest = line.substr(identity_end);
  while (!rest.empty() && is_white_space(rest.front()))
    rest.remove_prefix(1);
  // Only the first token counts. What follows it is neither checked nor kept, so `up 1 2` gives
  // the raw value 1.
  std::size_t token_length = 0;
  while (token_length < rest.size() && !is_white_space(rest[token_length]))
    ++token_length;
  if (token_length == 0) return "missing sample value";
  const std::string value = encode_utf8(rest.substr(0, token_length));
  if (const auto fault = reference_value_check(value)) return fault;

  // Filled only once every check has passed, so a fault leaves `sample` as it was.
  sample = ReferenceSample{encode_utf8(name), encode_utf8(labels), value};
  return std::nullopt;
}

}  // namespace

bool is_decimal_syntax(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "1." and ".5" pass but "." does not.
  std::size_t mantissa_digits = 0;
  while (i < text.size() && is_ascii_digit(text[i])) {
    ++i;
    ++mantissa_digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_ascii_digit(text[i])) {
      ++i;
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_ascii_digit(text[i]))
      ++i;
    // An exponent needs a digit of its own: "1e" and "1e+" fail.
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

std::optional<double> reference_decimal(std::string_view text) {
  // The syntax check comes first because strtod alone also takes leading white space and
  // hexadecimal such as "0x10".
  if (is_decimal_syntax(text)) {
    // strtod needs a terminating NUL, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = c_locale_strtod(copy, &end);
    FUZZ_CHECK(end == copy.c_str() + copy.size(), text);
    return value;
  }
  std::string_view word = text;
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  double magnitude;
  if (equals_word(word, "inf") || equals_word(word, "infinity")) {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (equals_word(word, "nan")) {
    magnitude = std::numeric_limits<double>::quiet_NaN();
  } else {
    return std::nullopt;
  }
  return negative ? -magnitude : magnitude;
}

std::optional<std::string_view> reference_value_check(std::string_view token) {
  // These exact spellings pass before any number is read. Others such as "inf" or "nan" do get a
  // value below, but not a finite one, and are refused together with overflows like "1e999".
  if (token == "NaN" || token == "Inf" || token == "+Inf" || token == "-Inf") return std::nullopt;
  const std::optional<double> value = reference_decimal(token);
  if (!value) return "invalid numeric value";
  if (!std::isfinite(*value)) return "numeric value overflow or invalid spelling";
  return std::nullopt;
}

ReferenceParse reference_parse(std::string_view text, std::span<const std::string> filters) {
  ReferenceParse result;
  std::uint64_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t line_feed = text.find('\n', start);
    const bool has_line_feed = line_feed != std::string_view::npos;
    std::string_view piece = text.substr(start, (has_line_feed ? line_feed : text.size()) - start);
    // A final line feed opens no further line: "a\n" is one line.
    start = has_line_feed ? line_feed + 1 : text.size();
    // Counted before any line is skipped, so the number in a fault includes blank and comment
    // lines.
    ++line_number;
    // Only a CR that stood right before the removed LF goes with it.
    if (has_line_feed && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);

    const std::optional<std::u32string> decoded = decode_utf8(piece);
    // Holds for valid input, since a line feed byte never occurs inside a multi-byte sequence and
    // the cut cannot split one.
    FUZZ_CHECK(decoded.has_value(), piece);
    const std::u32string_view line = trim(*decoded);
    if (line.empty() || line.front() == U'#') continue;

    std::size_t prefix_length = 0;
    // The prefix is taken before the line is checked, so a malformed line that no filter selects
    // is no fault. With the filter "kv", `cpu} 1` is skipped and `kv} 1` ends the parse.
    while (prefix_length < line.size() && line[prefix_length] != U'{' &&
           !is_white_space(line[prefix_length]))
      ++prefix_length;
    if (!matches_any(line.substr(0, prefix_length), filters)) continue;

    ReferenceSample sample;
    if (const auto fault = check_line(line, sample)) {
      // Drops the samples of earlier lines, so a result with an error never carries any.
      result.samples.clear();
      result.error = "line " + std::to_string(line_number) + ": " + std::string(*fault);
      return result;
    }
    result.samples.push_back(std::move(sample));
  }
  return result;
}

}  // namespace gaugelens::fuzz
