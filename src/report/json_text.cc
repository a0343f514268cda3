#include "report/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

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
void append_positional(std::string& out, const ShortestDigits& shortest) {
  const std::string_view digits(shortest.digits.data(), static_cast<std::size_t>(shortest.count));
  const int exponent = shortest.exponent;
  if (exponent <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent), '0');
    out += digits;
  } else if (exponent < shortest.count) {
    const auto split = static_cast<std::size_t>(exponent);
    out += digits.substr(0, split);
    out += '.';
    out += digits.substr(split);
  } else {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - shortest.count), '0');
  }
}

}  // namespace

void append_json_value_text(std::string& out, std::string_view token) {
  const std::optional<double> value = parse_decimal(token);
  if (!value) {
    out += "null";
    return;
  }
  append_json_number(out, *value);
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    out += '0';
    return;
  }
  append_positional(out, shortest_digits(magnitude));
}

std::string json_value_text(std::string_view token) {
  std::string out;
  append_json_value_text(out, token);
  return out;
}

}  // namespace gaugelens
