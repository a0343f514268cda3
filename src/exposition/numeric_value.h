#pragma once

#include <optional>
#include <string_view>

namespace gaugelens {

/// The token is not a number in the accepted value syntax.
inline constexpr std::string_view INVALID_NUMERIC_VALUE = "invalid numeric value";

/// The token reads as an infinity or NaN but is not one of NaN, Inf, +Inf, -Inf.
inline constexpr std::string_view NUMERIC_VALUE_OVERFLOW =
    "numeric value overflow or invalid spelling";

/// Converts a decimal text to the nearest binary64 value (ties to even).
/// Accepts exactly: an optional sign, then digits with an optional point and
/// an optional exponent, or one of the words inf, infinity, nan in any case.
/// Returns nothing for any other text.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

/// Checks one value token. Returns the fault message, or nothing when the
/// token is an acceptable sample value.
[[nodiscard]] std::optional<std::string_view> check_sample_value(std::string_view token);

}  // namespace gaugelens
