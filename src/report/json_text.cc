#include "report/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "exposition/numeric_value.h"

namespace gaugelens {
namespace {

// The shortest digits of a positive finite double x: x reads back from
// 0.d1…dn × 10^exponent, and no shorter digit string does.
struct ShortestDigits {
  std::array<char, 17> digits;  // d1 … dn, neither d1 nor dn zero
  int count;
  int exponent;
};

template <std::size_t N>
constexpr std::array<std::uint64_t, N> powers_of(std::uint64_t base) {
  std::array<std::uint64_t, N> powers{};
  std::uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= base;
  }
  return powers;
}

constexpr auto POWERS_OF_5 = powers_of<28>(5);    // up to 5^27 < 2^64
constexpr auto POWERS_OF_10 = powers_of<20>(10);  // up to 10^19 < 2^64

// A shortest string has at most 17 digits, so a tie needs at most 18.
constexpr std::uint64_t MAX_TIE_SIGNIFICAND = POWERS_OF_10[18] - 1;

int decimal_digit_count(std::uint64_t value) {
  int count = 1;
  while (count < 20 && value >= POWERS_OF_10[static_cast<std::size_t>(count)]) {
    ++count;
  }
  return count;
}

// The significant digits of the exact value of x (finite, not negative), as an
// integer, when x could be a tie. With x = m × 2^q and m odd, a tie needs
// q < 0: then x = m × 5^-q × 10^q, its digits m × 5^-q end in a 5 worth
// 5 × 10^q, and the two candidates lie that far away, which must be within
// half an ulp. For q >= 0 half an ulp is at most 2^(q-1), less than 5 × 10^q.
// Digits beyond 18 rule a tie out too (the shortest have at most 17).
std::optional<std::uint64_t> tie_candidate_significand(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const auto biased_exponent = static_cast<int>(bits >> 52);
  std::uint64_t m = biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  // Zero has no digits, so no tie; the test also keeps the shift below
  // defined, since countr_zero(0) is 64.
  if (m == 0) return std::nullopt;
  int q = biased_exponent == 0 ? -1074 : biased_exponent - 1075;
  const int zeros = std::countr_zero(m);
  m >>= zeros;
  q += zeros;
  if (q >= 0) return std::nullopt;
  const auto index = static_cast<std::size_t>(-q);
  if (index >= POWERS_OF_5.size() || m > MAX_TIE_SIGNIFICAND / POWERS_OF_5[index]) {
    return std::nullopt;
  }
  return m * POWERS_OF_5[index];
}

// Reads 0.d1…dn × 10^exponent back the way a consumer of the text would.
std::optional<double> read_digits(const ShortestDigits& shortest) {
  std::array<char, 32> text{};
  const auto count = static_cast<std::size_t>(shortest.count);
  std::copy_n(shortest.digits.data(), count, text.data());
  text[count] = 'e';
  char* const end = std::to_chars(text.data() + count + 1, text.data() + text.size(),
                                  shortest.exponent - shortest.count)
                        .ptr;
  return parse_decimal(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

std::uint64_t digits_value(const ShortestDigits& shortest) {
  std::uint64_t value = 0;
  std::from_chars(shortest.digits.data(), shortest.digits.data() + shortest.count, value);
  return value;
}

// std::to_chars settles a tie between two equally near shortest candidates
// towards the even one; the number text wants the one of larger magnitude.
// A tie puts x exactly halfway between two n-digit decimals, so the exact
// expansion of x has n + 1 significant digits ending in 5: integer arithmetic
// rules that out in the common case. When it holds and to_chars chose the
// lower candidate, the upper one replaces it once it reads back as x (which
// also refuses an upper candidate that a carry turned into a shorter one).
void prefer_larger_on_tie(double x, ShortestDigits& shortest) {
  const std::optional<std::uint64_t> exact = tie_candidate_significand(x);
  if (!exact || decimal_digit_count(*exact) != shortest.count + 1) return;
  const std::uint64_t lower = *exact / 10;
  if (digits_value(shortest) != lower) return;

  std::uint64_t upper = lower + 1;
  ShortestDigits candidate{};
  candidate.exponent = shortest.exponent;
  if (upper == POWERS_OF_10[static_cast<std::size_t>(shortest.count)]) {
    upper = 1;
    ++candidate.exponent;
  }
  while (upper % 10 == 0) {
    upper /= 10;
  }
  char* const digits = candidate.digits.data();
  candidate.count =
      static_cast<int>(std::to_chars(digits, digits + candidate.digits.size(), upper).ptr - digits);
  if (read_digits(candidate) == x) shortest = candidate;
}

ShortestDigits shortest_digits(double x) {
  // Scientific form, d[.ddd]e±XX: the shortest digits that read back, the
  // nearest of them, with the exponent written apart.
  std::array<char, 32> text{};
  const char* const end =
      std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::scientific).ptr;
  ShortestDigits shortest{};
  const char* p = text.data();
  shortest.digits[0] = *p++;
  shortest.count = 1;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) {
      shortest.digits[static_cast<std::size_t>(shortest.count++)] = *p;
    }
  }
  ++p;  // 'e'
  if (*p == '+') ++p;
  int scientific_exponent = 0;
  std::from_chars(p, end, scientific_exponent);
  shortest.exponent = scientific_exponent + 1;
  prefer_larger_on_tie(x, shortest);
  return shortest;
}

// Positional notation only: no exponent form, no padding, no ".0".
char* write_positional(char* o, const ShortestDigits& shortest) {
  const char* const digits = shortest.digits.data();
  const int count = shortest.count;
  const int exponent = shortest.exponent;
  if (exponent <= 0) {
    *o++ = '0';
    *o++ = '.';
    o = std::fill_n(o, -exponent, '0');
    return std::copy_n(digits, count, o);
  }
  if (exponent < count) {
    o = std::copy_n(digits, exponent, o);
    *o++ = '.';
    return std::copy_n(digits + exponent, count - exponent, o);
  }
  o = std::copy_n(digits, count, o);
  return std::fill_n(o, exponent - count, '0');
}

constexpr std::string_view NULL_TEXT = "null";

/// Writes the number text of `value` (null unless finite) at `o`, which has
/// room for MAX_JSON_NUMBER_TEXT bytes; gives the end of what was written.
char* write_json_number(char* o, double value) {
  if (!std::isfinite(value)) return std::copy(NULL_TEXT.begin(), NULL_TEXT.end(), o);
  if (std::signbit(value)) *o++ = '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    *o++ = '0';
    return o;
  }
  return write_positional(o, shortest_digits(magnitude));
}

/// The number a value token reads as, or NaN when it reads as none: either
/// way a number that is not finite is written as null.
double token_number(std::string_view token) {
  return parse_decimal(token).value_or(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

void append_json_value_text(std::string& out, std::string_view token) {
  append_json_number(out, token_number(token));
}

void append_json_value_text(OutputText& out, std::string_view token) {
  append_json_number(out, token_number(token));
}

void append_json_number(std::string& out, double value) {
  std::array<char, MAX_JSON_NUMBER_TEXT> text;
  out.append(text.data(),
             static_cast<std::size_t>(write_json_number(text.data(), value) - text.data()));
}

void append_json_number(OutputText& out, double value) {
  char* const room = out.room(MAX_JSON_NUMBER_TEXT);
  out.extend(static_cast<std::size_t>(write_json_number(room, value) - room));
}

std::string json_value_text(std::string_view token) {
  std::string out;
  append_json_value_text(out, token);
  return out;
}

}  // namespace gaugelens
