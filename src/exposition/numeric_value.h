#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "exposition/line_fault.h"

namespace gaugelens {

/// Converts a decimal text to the nearest binary64 value (ties to even).
/// Accepts exactly: an optional sign, then digits with an optional point and
/// an optional exponent, or one of the words inf, infinity, nan in any case.
/// Returns nothing for any other text.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

/// Checks one value token: it must read as a finite number, or be spelled
/// exactly NaN, Inf, +Inf or -Inf. Plain decimals too short to overflow are
/// accepted without being converted.
[[nodiscard]] Result<void, LineFault> check_sample_value(std::string_view token);

/// The same check, giving the token's number when it passes: the decimal's
/// value, NaN for NaN, an infinity for Inf, +Inf and -Inf.
[[nodiscard]] Result<double, LineFault> sample_value(std::string_view token);

}  // namespace gaugelens
