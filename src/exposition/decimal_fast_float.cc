// Decimal conversion with fast_float (header-only; Debian's
// libfast-float-dev), chosen by the build where it is installed and double
// arithmetic rounds once.
#include <fast_float/fast_float.h>

#include <limits>
#include <system_error>

#include "exposition/decimal_conversion.h"
#include "platform/features.h"

namespace gaugelens::decimal {
namespace {

// fast_float works in integer arithmetic (Eisel-Lemire, then big integers
// when that cannot decide) except for Clinger's fast path: one product or
// quotient of two doubles that hold the digits and a power of ten exactly.
// That operation rounds once, correctly, only when double arithmetic is
// evaluated in double. With x87 registers it would round to 64 bits and then
// to 53, and 2329259569334527e9 would come out one ulp high; such targets get
// decimal_strtod.cc. libstdc++'s own from_chars has that fault on x87 whatever
// our flags, and libc++ before 20 has none for double, hence the header
// library.
static_assert(GAUGELENS_HAVE_DOUBLE_ARITHMETIC,
              "fast_float's fast path rounds twice where doubles are kept wider");

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// fast_float 3.9 gives a result beyond the range as infinity or zero; later
// versions may also report it as a range error, which only E = 308 can mean
// for an overflow and only E = -324 for an underflow to zero, so the sign of
// E tells them apart.
std::optional<double> read_in_range(std::string_view text, std::int64_t leading_exponent) {
  const char* const last = text.data() + text.size();
  double value = 0.0;
  const auto [end, error] = fast_float::from_chars(text.data(), last, value);
  if (end != last) return std::nullopt;
  if (error == std::errc::result_out_of_range) return leading_exponent > 0 ? INFINITE : 0.0;
  if (error != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> convert_as_written(std::string_view text, std::int64_t leading_exponent) {
  return read_in_range(text, leading_exponent);
}

std::optional<double> convert_normalized(std::string_view text, std::int64_t leading_exponent) {
  return read_in_range(text, leading_exponent);
}

}  // namespace gaugelens::decimal
