#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The conversion of a decimal text to the nearest binary64 value, once
// numeric_value.cc has decided the syntax and the range. Two back ends, one
// chosen by the build: fast_float (decimal_fast_float.cc) where it is
// installed and double arithmetic rounds once, else the C library's strtod
// (decimal_strtod.cc). Both assume round-to-nearest, the mode a program starts
// in and this one never changes.
namespace gaugelens::decimal {

/// Reads an unsigned decimal that the scanner accepted, as written, with the
/// exponent E of its leading digit (d.ddd × 10^E) in [-324, 308] and every
/// exponent derived from it well inside an int. Nothing when this back end
/// reads only the normalized form; the caller then writes that.
[[nodiscard]] std::optional<double> convert_as_written(std::string_view text,
                                                       std::int64_t leading_exponent);

/// Reads a normalized decimal: its significant digits (at most 801), 'e' and
/// a short exponent, followed in memory by a NUL. E as above.
[[nodiscard]] std::optional<double> convert_normalized(std::string_view text,
                                                       std::int64_t leading_exponent);

}  // namespace gaugelens::decimal
