// Value tokens: arbitrary text through parse_decimal, check_sample_value and
// json_value_text.
//
// Checks:
// - parse_decimal accepts exactly the texts that a separate syntax matcher
//   accepts, and gives the bits that the C library's strtod (C locale) gives
//   for them, the sign of zero and of NaN included;
// - check_sample_value accepts or refuses with the message the rules give;
// - json_value_text is "null" for anything that is not a finite number, and
//   otherwise a plain positional number that reads back to the same bits,
//   with as few significant digits as any text that reads back, the nearest
//   such digits, and on an exact tie the larger ones.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "exposition/numeric_value.h"
#include "fuzz_check.h"
#include "reference_model.h"
#include "report/json_text.h"

namespace gaugelens::fuzz {
namespace {

bool same_bits(double a, double b) {
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

/// A decimal as its significant digits (no leading or trailing zeros) and
/// the exponent e of 0.digits × 10^e.
struct Digits {
  std::string digits;
  long exponent = 0;
};

/// The significant digits of a plain positional text such as 0.0025 or
/// 1500 (no sign).
Digits digits_of_positional(std::string_view text) {
  Digits result;
  const std::size_t point = text.find('.');
  const std::size_t integer_length = point == std::string_view::npos ? text.size() : point;
  std::string all(text.substr(0, integer_length));
  if (point != std::string_view::npos) all += text.substr(point + 1);
  const std::size_t first = all.find_first_not_of('0');
  const std::size_t last = all.find_last_not_of('0');
  result.digits = all.substr(first, last - first + 1);
  result.exponent = static_cast<long>(integer_length) - static_cast<long>(first);
  return result;
}

/// The significant digits of a text in the form d.ddde±x (no sign), as
/// printf and to_chars write it.
Digits digits_of_scientific(std::string_view text) {
  Digits result;
  const std::size_t e = text.find('e');
  for (const char c : text.substr(0, e)) {
    if (c != '.') result.digits += c;
  }
  result.digits.erase(result.digits.find_last_not_of('0') + 1);
  result.exponent = std::stol(std::string(text.substr(e + 1))) + 1;
  return result;
}

/// Reads 0.digits × 10^exponent.
double read_digits(const Digits& d) {
  const std::string text = "0." + d.digits + "e" + std::to_string(d.exponent);
  return *reference_decimal(text);
}

/// `d` plus one unit in its last digit, as significant digits again.
Digits next_up(Digits d) {
  std::size_t i = d.digits.size();
  while (i > 0 && d.digits[i - 1] == '9') {
    d.digits[i - 1] = '0';
    --i;
  }
  if (i == 0) {
    d.digits.insert(d.digits.begin(), '1');
    ++d.exponent;
  } else {
    ++d.digits[i - 1];
  }
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  return d;
}

bool is_positional_number(std::string_view text) {
  if (text.empty()) return false;
  const std::size_t point = text.find('.');
  const std::string_view integer = text.substr(0, point);
  if (integer.empty() || integer.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  if (integer.size() > 1 && integer.front() == '0') return false;
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = text.substr(point + 1);
  return !fraction.empty() && fraction.find_first_not_of("0123456789") == std::string_view::npos &&
         fraction.back() != '0';
}

void check_value_text(std::string_view token, const std::optional<double>& value) {
  const std::string text = json_value_text(token);
  if (!value || !std::isfinite(*value)) {
    FUZZ_CHECK(text == "null", text);
    return;
  }
  const double x = *value;
  FUZZ_CHECK(std::signbit(x) == text.starts_with('-'), text);
  const std::string_view magnitude_text = std::string_view(text).substr(std::signbit(x) ? 1 : 0);
  FUZZ_CHECK(is_positional_number(magnitude_text), text);
  const std::optional<double> read_back = reference_decimal(text);
  FUZZ_CHECK(read_back && same_bits(*read_back, x), std::string(token) + " -> " + text);
  if (x == 0) {
    FUZZ_CHECK(magnitude_text == "0", text);
    return;
  }

  // The shortest nearest digits, ties to even, from to_chars; ours differ
  // only on an exact tie whose larger candidate also reads back.
  const double magnitude = std::fabs(x);
  char buffer[64];
  const auto shortest =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const Digits nearest = digits_of_scientific(std::string_view(buffer, shortest.ptr));
  const Digits ours = digits_of_positional(magnitude_text);
  FUZZ_CHECK(ours.digits.size() == nearest.digits.size(), text);

  // The exact value of x: glibc's printf writes every digit that is asked
  // for exactly, and 800 cover the longest binary64 expansion (767).
  char exact_text[900];
  std::snprintf(exact_text, sizeof exact_text, "%.800e", magnitude);
  const Digits exact = digits_of_scientific(exact_text);
  const Digits upper = next_up(nearest);
  const bool tie_above_nearest =
      exact.exponent == nearest.exponent && exact.digits == nearest.digits + "5" &&
      upper.digits.size() == nearest.digits.size() && same_bits(read_digits(upper), magnitude);
  if (tie_above_nearest) {
    FUZZ_CHECK(ours.digits == upper.digits && ours.exponent == upper.exponent, text);
  } else {
    FUZZ_CHECK(ours.digits == nearest.digits && ours.exponent == nearest.exponent, text);
  }
}

}  // namespace
}  // namespace gaugelens::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gaugelens;
  using namespace gaugelens::fuzz;
  const std::string_view token(reinterpret_cast<const char*>(data), size);

  const std::optional<double> expected = reference_decimal(token);
  const std::optional<double> got = parse_decimal(token);
  FUZZ_CHECK(got.has_value() == expected.has_value(), token);
  if (got) {
    if (std::isnan(*expected)) {
      FUZZ_CHECK(std::isnan(*got) && std::signbit(*got) == std::signbit(*expected), token);
    } else {
      FUZZ_CHECK(same_bits(*got, *expected), token);
    }
  }

  const Result<void, LineFault> checked = check_sample_value(token);
  const std::optional<std::string_view> fault =
      checked ? std::nullopt : std::optional(fault_text(checked.error()));
  const std::optional<std::string_view> expected_fault = reference_value_check(token);
  FUZZ_CHECK(fault == expected_fault, token);

  check_value_text(token, expected);
  return 0;
}
