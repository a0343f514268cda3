#pragma once

// A slow, literal second reading of the snapshot rules, written apart from
// the program's fast scanners: code point by code point where the program
// works on bytes, the C library's strtod where the program uses fast_float.
// The fuzz targets run both and demand identical results.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gaugelens::fuzz {

/// True when `text` is an optional sign followed by digits with an optional
/// point (at least one digit in all) and an optional exponent; nothing else.
[[nodiscard]] bool is_decimal_syntax(std::string_view text);

/// The value of `text` as the accepted syntax defines it: a decimal read by
/// strtod in the C locale, or a sign and one of the words inf, infinity, nan
/// in any letter case. Nothing for any other text.
[[nodiscard]] std::optional<double> reference_decimal(std::string_view text);

/// The value check: nothing when accepted, else its fault message.
[[nodiscard]] std::optional<std::string_view> reference_value_check(std::string_view token);

/// One sample, its fields owned: the reference reads code points and
/// writes the fields back as new text.
struct ReferenceSample {
  std::string name;
  std::string labels;
  std::string raw_value;
};

/// The outcome of parsing a snapshot: the samples, or the error message.
struct ReferenceParse {
  std::vector<ReferenceSample> samples;
  std::string error;  ///< "line N: fault", or empty
};

/// Splits `text` (valid UTF-8) into lines and checks every line whose name
/// prefix contains one of `filters`, exactly as the line rules say.
[[nodiscard]] ReferenceParse reference_parse(std::string_view text,
                                             std::span<const std::string> filters);

}  // namespace gaugelens::fuzz
