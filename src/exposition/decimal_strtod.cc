// Decimal conversion with the C library's strtod, where fast_float is not
// installed or double arithmetic runs in wider registers (x87): glibc's and
// musl's strtod work on big integers and round once, for any number of
// digits, whatever the registers.
#include "exposition/decimal_conversion.h"
#include "platform/c_locale.h"

namespace gaugelens::decimal {

// strtod needs a terminated text, and reading a long one as written gains
// nothing: the short normalized form is always asked for.
std::optional<double> convert_as_written(std::string_view /*text*/,
                                         std::int64_t /*leading_exponent*/) {
  return std::nullopt;
}

// strtod follows the locale's decimal point: it is asked in the "C" locale.
std::optional<double> convert_normalized(std::string_view text, std::int64_t /*leading_exponent*/) {
  return platform::c_locale_strtod(text.data());
}

}  // namespace gaugelens::decimal
