#include "report/json_text.h"

#if GAUGELENS_HAVE_DRAGONBOX
#include <dragonbox/dragonbox.h>
#endif
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "exposition/numeric_value.h"

namespace gaugelens {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(JsonValueText, WritesTheShortestNumberPositionally) {
  const std::string zeros_323(323, '0');
  const std::string zeros_292(292, '0');
  const std::vector<TextCase> cases = {
      {"3", "3"},
      {"3.0", "3"},
      {"+3", "3"},
      {"1.5e3", "1500"},
      {"1500.000", "1500"},
      {"0.1", "0.1"},
      {"2.5e-5", "0.000025"},
      {"1e-7", "0.0000001"},
      {"1e21", "1000000000000000000000"},
      {"12345678901234567890", "12345678901234567000"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"-42", "-42"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"0", "0"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"NaN", "null"},
      {"Inf", "null"},
      {"+Inf", "null"},
      {"-Inf", "null"},
      {"nan", "null"},
      {"infinity", "null"},
      {"1e400", "null"},
      {"-1e400", "null"},
      {"not a number", "null"},
      {"", "null"},
      {"0.25", "0.25"},
      {"123.456", "123.456"},
      {"-1.7180012345e+09", "-1718001234.5"},
      {"1e23", "100000000000000000000000"},
      {"9007199254740993", "9007199254740992"},
      // Equally near shortest candidates: the larger magnitude wins.
      {"562949953421312.25", "562949953421312.3"},
      {"-111275153569243.125", "-111275153569243.13"},
      {"5e-324", "0." + zeros_323 + "5"},
      {"-5e-324", "-0." + zeros_323 + "5"},
      {"1.7976931348623157e308", "17976931348623157" + zeros_292},
  };
  for (const auto& [token, expected] : cases) {
    EXPECT_EQ(json_value_text(token), expected) << token;
  }
}

TEST(JsonValueText, AppendsAfterExistingText) {
  std::string out = "{\"value\":";
  append_json_value_text(out, "2.5e-3");
  EXPECT_EQ(out, "{\"value\":0.0025");
}

// Property check against an independent shortest-digits routine, Debian's
// libdragonbox-dev; without it the check is skipped, and says so.
#if GAUGELENS_HAVE_DRAGONBOX

// The number text the oracle gives for a finite non-zero x: its shortest
// digits, nearest, on a tie away from zero, written as 0.d1…dn × 10^e is
// written positionally.
void append_oracle_text(std::string& out, double x) {
  const auto decimal = jkj::dragonbox::to_decimal(
      x, jkj::dragonbox::policy::binary_to_decimal_rounding::away_from_zero);
  if (decimal.is_negative) out += '-';
  std::array<char, 20> buffer{};
  const char* const digits_end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), decimal.significand).ptr;
  const std::string_view digits(buffer.data(),
                                static_cast<std::size_t>(digits_end - buffer.data()));
  const int count = static_cast<int>(digits.size());
  const int exponent = decimal.exponent + count;
  if (exponent <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent), '0');
    out += digits;
  } else if (exponent < count) {
    out += digits.substr(0, static_cast<std::size_t>(exponent));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent));
  } else {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - count), '0');
  }
}

bool is_tie(double x) {
  const auto even =
      jkj::dragonbox::to_decimal(x, jkj::dragonbox::policy::binary_to_decimal_rounding::to_even);
  const auto away = jkj::dragonbox::to_decimal(
      x, jkj::dragonbox::policy::binary_to_decimal_rounding::away_from_zero);
  return even.significand != away.significand || even.exponent != away.exponent;
}

// Values m × 2^-j with m odd whose exact expansion m × 5^j has 17 or 18
// digits: the only place where two shortest candidates can be equally near.
// Those whose tie actually changes the choice are kept.
std::vector<double> constructed_ties(std::mt19937_64& random, std::size_t attempts) {
  std::vector<double> ties;
  std::uint64_t power_of_5 = 1;
  for (int j = 1; j <= 25; ++j) {
    power_of_5 *= 5;
    const std::uint64_t high =
        std::min<std::uint64_t>(std::uint64_t{1} << 53, 1'000'000'000'000'000'000 / power_of_5);
    const std::uint64_t low = 10'000'000'000'000'000 / power_of_5 + 1;
    if (low >= high) continue;
    std::uniform_int_distribution<std::uint64_t> pick(low, high - 1);
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
      const double x = std::ldexp(static_cast<double>(pick(random) | 1), -j);
      if (is_tie(x)) ties.push_back(x);
    }
  }
  return ties;
}

// One million values: powers of two and their neighbours (the interval below
// a power of two is half as wide as the one above), subnormals, the extremes,
// and random bit patterns of both signs and every exponent for the rest.
std::vector<double> property_values() {
  std::mt19937_64 random(20240517);
  std::vector<double> values;
  values.reserve(1'000'000);
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    const double power = std::ldexp(1.0, exponent);
    const double below = std::nextafter(power, 0.0);
    const double above = std::nextafter(power, std::numeric_limits<double>::infinity());
    values.push_back(power);
    if (below != 0.0) values.push_back(below);
    if (std::isfinite(above)) values.push_back(above);
  }
  for (std::uint64_t bits = 1; bits <= 5000; ++bits) {
    values.push_back(std::bit_cast<double>(bits));
  }
  for (int i = 0; i < 50'000; ++i) {
    values.push_back(std::bit_cast<double>((random() & ((std::uint64_t{1} << 52) - 1)) | 1));
  }
  values.push_back(std::numeric_limits<double>::max());
  values.push_back(std::numeric_limits<double>::min());
  while (values.size() < 1'000'000) {
    const double x = std::bit_cast<double>(random());
    if (std::isfinite(x) && x != 0.0) values.push_back(x);
  }
  return values;
}

// Buffers reused across the values of the property check.
struct PropertyCheck {
  std::string text;
  std::string expected;
  std::size_t checked = 0;
  std::size_t failures = 0;

  // Checks the number text of x (given x's own shortest token) against the
  // oracle's, and that it reads back as x.
  void check(double x) {
    std::array<char, 32> buffer{};
    char* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x).ptr;
    const std::string_view token(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    text.clear();
    append_json_value_text(text, token);
    expected.clear();
    append_oracle_text(expected, x);
    const std::optional<double> read_back = parse_decimal(text);
    const bool good = text == expected && read_back &&
                      std::bit_cast<std::uint64_t>(*read_back) == std::bit_cast<std::uint64_t>(x);
    ++checked;
    if (!good && ++failures <= 10) {
      ADD_FAILURE() << "token " << token << " gives " << text << ", expected " << expected;
    }
  }
};

TEST(JsonValueTextProperty, ShortestNearestLargerOnTieAndReadsBack) {
  PropertyCheck property;
  for (const double x : property_values())
    property.check(x);
  std::mt19937_64 random(7);
  const std::vector<double> ties = constructed_ties(random, 4000);
  EXPECT_GE(ties.size(), 5000u);
  for (const double x : ties) {
    property.check(x);
    property.check(-x);
  }
  EXPECT_GE(property.checked, 1'000'000u);
  EXPECT_EQ(property.failures, 0u);
}

#else
TEST(JsonValueTextProperty, ShortestNearestLargerOnTieAndReadsBack) {
  GTEST_SKIP() << "dragonbox (libdragonbox-dev) is not installed: the property check needs it";
}
#endif

}  // namespace
}  // namespace gaugelens
