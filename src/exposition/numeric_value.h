#pragma once

#include <optional>
#include <string_view>

namespace gaugelens {

/// Converts a decimal text to the nearest binary64 value (ties to even).
/// Accepts exactly: an optional sign, then digits with an optional point and
/// an optional exponent, or one of the words inf, infinity, nan in any case.
/// Returns nothing for any other text.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

/// Checks one value token. Returns the fault message, or nothing when the
/// token is an acceptable sample value.
[[nodiscard]] std::optional<std::string_view> check_sample_value(std::string_view token);

}  // namespace gaugelens
