/*
 * Tests the reading of numbers from two sides: which value tokens are accepted or refused and with
 * what fault text, and which exact binary64 pattern a decimal text gives. Token tables go through
 * both the plain check and the converting one, whose verdicts must agree, while the bit tests call
 * the parser directly. The hardest inputs are computed rather than typed: digit strings lying
 * exactly on the overflow and underflow boundaries, then nudged to either side. A vector file at
 * the end runs conversion and verdict together on each of its lines.
 */
#include "exposition/numeric_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaugelens {
namespace {

constexpr std::uint64_t POSITIVE_INFINITY = 0x7FF0000000000000;
constexpr std::uint64_t NEGATIVE_INFINITY = 0xFFF0000000000000;
// The pattern just below POSITIVE_INFINITY: (2^53 - 1) × 2^971, or 2^1024 - 2^971.
constexpr std::uint64_t LARGEST_FINITE = 0x7FEFFFFFFFFFFFFF;
// The sign bit alone, so it also serves as a mask: or-ed with SMALLEST_SUBNORMAL it gives the
// negative subnormal.
constexpr std::uint64_t NEGATIVE_ZERO = 0x8000000000000000;
constexpr std::uint64_t SMALLEST_SUBNORMAL = 0x0000000000000001;

// Results are compared as bits because == on doubles takes -0.0 for 0.0 and finds a NaN unequal to
// itself.
std::uint64_t bits_of(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// The decimal `digits` multiplied by `factor` `times` times.
std::string multiplied_digits(std::string digits, int factor, int times) {
  for (int round = 0; round < times; ++round) {
    int carry = 0;
    // Schoolbook multiplication from the last digit up. "75" times 2: 5 gives 10, so 0 stays and 1
    // is carried; 7 gives 15, so 5 stays and 1 is carried; the carry is then put in front, giving
    // "150".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      const int product = (*it - '0') * factor + carry;
      *it = static_cast<char>('0' + product % 10);
      carry = product / 10;
    }
    // The carry's low digit goes in first and higher ones before it, so a carry of more than one
    // digit also ends up in reading order.
    for (; carry > 0; carry /= 10) {
      digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
    }
  }
  return digits;
}

// 2^1024 - 2^970 = (2^54 - 1) × 2^970: the rounding boundary above the
// largest finite value.
std::string overflow_boundary() {
  // 18014398509481983 is 2^54 - 1. The result has 309 digits, all exact, and lies halfway between
  // LARGEST_FINITE and 2^1024.
  return multiplied_digits("18014398509481983", 2, 970);
}

// 2^-1075 = 5^1075 × 10^-1075: half the smallest subnormal.
std::string underflow_boundary() {
  // 5^1075 has 752 digits, so its leading digit has the exponent 751 - 1075 = -324: the smallest
  // one still passed to the conversion. All 752 fit within the 800 digits the normalized form
  // keeps.
  return multiplied_digits("1", 5, 1075) + "e-1075";
}

// Spelled out rather than taken from the constants, so a typo there shows.
constexpr std::string_view OVERFLOW_FAULT = "numeric value overflow or invalid spelling";
constexpr std::string_view INVALID_FAULT = "invalid numeric value";

/// The verdict on a value token as text: nothing when accepted.
std::optional<std::string_view> value_fault(std::string_view token) {
  const Result<void, LineFault> checked = check_sample_value(token);
  if (checked) return std::nullopt;
  return fault_text(checked.error());
}

/// The same verdict from the converting check, which never takes the short
/// way of the plain one.
std::optional<std::string_view> converted_fault(std::string_view token) {
  const Result<double, LineFault> value = sample_value(token);
  if (value) return std::nullopt;
  return fault_text(value.error());
}

// clang-format off
constexpr std::string_view ACCEPTED_TOKENS[] = {
    "NaN", "Inf", "+Inf", "-Inf",
    "1e308", "-1e308", "1.7976931348623157e308",
    "1e-400", "0e999", "-0", "0.0", "00.000", "0e999999999999999999999", "1e-99999", "4.9e-324",
    "5", "+5", "-5", "5.", ".5", "5.25", "1e3", "1E+3", "2.5e-3", "1.e5",
    "99e306", "-99.9e306", "9e307", "9.9e-999", "0001e305", "1e+0", "7.3e+07"};

// Two kinds of token share this fault: words that parse_decimal reads but whose spelling is not
// one of the four exact ones, and decimals too large. 999e306 has the leading exponent 2 + 306 =
// 308 and overflows in the conversion; 10e308 has 309 and is settled before it.
constexpr std::string_view OVERFLOW_TOKENS[] = {
    "nan", "NAN", "inf", "INF", "-inf", "+NaN", "-NaN", "Infinity", "+Infinity", "infinity",
    "iNfInItY",
    "1e309", "-1e309", "2e308", "1.8e308", "1e99999999999999999999",
    "999e306", "10e308", "0.5e309"};

// These fail on syntax, so parse_decimal returns nothing. One sign at most is removed, which
// leaves "+-1" with a '-' that starts neither a number nor a word; white space is not trimmed.
constexpr std::string_view INVALID_TOKENS[] = {
    "Inf0", "NaNs", ".", "+", "-", "1e", "1e+", "e5", ".e5", "1.2.3", "0x10", "1_000", "12abc",
    "5e3.0", "", " 1", "1 ", "\t1", "1\n", "1\xc2\xa0",
    "++1", "+-1", "--1", "-+1", "+ 1", "1e--1", "1e+-1", "1e 5", "1.e", "1e5.", "1,5", "0x1p3",
    "nan(1)", "NaN(1)", "infinit", "infinityy", "in",
    "\xd9\xa1", "\xef\xbc\x91"};  // ARABIC-INDIC and FULLWIDTH DIGIT ONE
// clang-format on

TEST(CheckSampleValue, AcceptsOrRefusesEveryTokenOfTheTable) {
  for (const std::string_view token : ACCEPTED_TOKENS) {
    EXPECT_EQ(value_fault(token), std::nullopt) << '"' << token << '"';
  }
  for (const std::string_view token : OVERFLOW_TOKENS) {
    EXPECT_EQ(value_fault(token), OVERFLOW_FAULT) << '"' << token << '"';
  }
  for (const std::string_view token : INVALID_TOKENS) {
    EXPECT_EQ(value_fault(token), INVALID_FAULT) << '"' << token << '"';
  }
}

// The check accepts plain decimals without converting them; the converting
// check must agree on every token, and give the numbers of the words.
TEST(CheckSampleValue, AgreesWithTheConvertingCheck) {
  std::vector<std::string_view> table(std::begin(ACCEPTED_TOKENS), std::end(ACCEPTED_TOKENS));
  table.insert(table.end(), std::begin(OVERFLOW_TOKENS), std::end(OVERFLOW_TOKENS));
  table.insert(table.end(), std::begin(INVALID_TOKENS), std::end(INVALID_TOKENS));
  for (const std::string_view token : table)
    EXPECT_EQ(value_fault(token), converted_fault(token)) << '"' << token << '"';
  const std::string pieces[] = {"0", "9", "5", ".", "+", "-", "e", "E", "1"};
  // A fixed seed makes each run draw the same tokens, so a failure can be repeated.
  std::uint64_t state = 20261214;
  for (int round = 0; round < 20000; ++round) {
    std::string token;
    // The length, 0 to 8 pieces, is taken from the state before the loop body changes it. The seed
    // is a multiple of 9, so the first token is empty.
    for (int n = static_cast<int>(state % 9); n-- > 0;) {
      state = state * 6364136223846793005U + 1442695040888963407U;
      // The high bits choose the piece, since the low bits of a generator modulo 2^64 repeat after
      // short periods.
      token += pieces[(state >> 33) % std::size(pieces)];
    }
    // This step outside the inner loop is essential: an empty token draws no piece, so without it
    // the state would stay a multiple of 9 and each later token would be empty too.
    state = state * 6364136223846793005U + 1442695040888963407U;
    ASSERT_EQ(value_fault(token), converted_fault(token)) << '"' << token << '"';
  }
  // n nines have the leading exponent n - 1. 308 nines (307) pass without conversion, 309 (308)
  // are converted and overflow, and 310 (309) become infinity without conversion, so the lengths
  // cover both sides of each limit.
  for (const std::size_t digits : {299U, 300U, 301U, 308U, 309U, 310U}) {
    const std::string nines(digits, '9');
    EXPECT_EQ(value_fault(nines), converted_fault(nines)) << digits;
    const std::string negative = std::string("-").append(nines).append(".5");
    EXPECT_EQ(value_fault(negative), converted_fault(negative)) << digits;
  }
  EXPECT_TRUE(std::isnan(sample_value("NaN").value()));
  EXPECT_EQ(sample_value("+Inf").value(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(sample_value("-Inf").value(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(sample_value("0.25").value(), 0.25);
}

TEST(CheckSampleValue, ReadsHundredsOfDigitsWhole) {
  EXPECT_EQ(value_fault("0." + std::string(400, '3')), std::nullopt);
  EXPECT_EQ(value_fault(std::string(308, '9')), std::nullopt);
  EXPECT_EQ(value_fault(std::string(309, '9')), OVERFLOW_FAULT);
  // Cutting 1/3 after 400 digits changes it by less than 1e-400, far too little to alter the
  // rounding, so the nearest double is that of 1.0 / 3.
  EXPECT_EQ(bits_of(parse_decimal("0." + std::string(400, '3')).value()), bits_of(1.0 / 3));
}

// The text is owned, not a view, because many cases are assembled at run time.
struct BitsCase {
  std::string text;
  std::uint64_t bits;
};

TEST(ParseDecimal, GivesExactBits) {
  const std::string overflow = overflow_boundary();
  std::string below_overflow = overflow;
  --below_overflow.back();  // the boundary ends in a non-zero even digit
  // The text now equals the boundary minus one half, which must round down to LARGEST_FINITE.
  below_overflow += ".5";
  const std::string underflow = underflow_boundary();
  // Without the exponent, digits can be appended: a '1' with e-1076 lies just above the tie. A
  // hundred zeros and a '1' make 853 digits with e-1176, which puts that '1' past the 800 kept
  // digits.
  const std::string underflow_digits = underflow.substr(0, underflow.find('e'));
  // Padded exponent fields matter here: more than nine digits rule out reading the text as
  // written, so the same value is also tried through the normalized form.
  const std::vector<BitsCase> cases = {
      {"1e-400", 0},
      {"-1e-400", NEGATIVE_ZERO},
      {"1e400", POSITIVE_INFINITY},
      {"-1e400", NEGATIVE_INFINITY},
      {"2.4703282292062327e-324", 0},
      {"2.4703282292062328e-324", SMALLEST_SUBNORMAL},
      {"-2.4703282292062328e-324", NEGATIVE_ZERO | SMALLEST_SUBNORMAL},
      {"1.797693134862315808e308", POSITIVE_INFINITY},
      {"1.797693134862315807e308", LARGEST_FINITE},
      {"-1.797693134862315808e308", NEGATIVE_INFINITY},
      {"0e999999999999999999999", 0},
      {"-0e999999999999999999999", NEGATIVE_ZERO},
      {"1e-9223372036854775808", 0},
      {"1e9223372036854775808", POSITIVE_INFINITY},
      {"-0", NEGATIVE_ZERO},
      {"+0", 0},
      {"0.1", bits_of(0.1)},
      {"+.5", bits_of(0.5)},
      {"-5.", bits_of(-5.0)},
      {"1.e5", bits_of(1e5)},
      {"1E+3", bits_of(1000.0)},
      {"-inf", NEGATIVE_INFINITY},
      {"+INFINITY", POSITIVE_INFINITY},
      // Around the decimal exponent E of the leading digit (d.ddd × 10^E):
      // E = 309 and E = -325 are decided before conversion, E = 308 and
      // E = -324 by the conversion's own out-of-range report.
      {"1e309", POSITIVE_INFINITY},
      {"0.1e310", POSITIVE_INFINITY},
      {"10e308", POSITIVE_INFINITY},
      {"9.999e308", POSITIVE_INFINITY},
      {"1e308", bits_of(1e308)},
      {"9.9e-325", 0},
      {"0.01e-322", 0},
      {"2.4e-324", 0},
      {"2.5e-324", SMALLEST_SUBNORMAL},
      {"1e-323", 2},
      // Digit positions and the exponent offset each other.
      {std::string("0.").append(400, '0').append("1e401"), bits_of(1.0)},
      {std::string("1").append(400, '0').append("e-400"), bits_of(1.0)},
      {std::string("0.").append(400, '0').append("1e400"), bits_of(0.1)},
      // Exponent fields longer than the converter should see.
      {"1e0000000000000000000000300", bits_of(1e300)},
      {"0.0000000000000000000000000000001e0000000000000000000000000000031", bits_of(1.0)},
      {"123.456e-00000000000000000000000000000000000002", bits_of(1.23456)},
      // Exactly at 2^1024 - 2^970 the tie goes to the even neighbour, 2^1024.
      {overflow, POSITIVE_INFINITY},
      {"-" + overflow, NEGATIVE_INFINITY},
      {below_overflow, LARGEST_FINITE},
      {overflow + "e-0000000000000000000", POSITIVE_INFINITY},
      // Exactly at 2^-1075 the tie goes to the even neighbour, zero.
      {underflow, 0},
      {"-" + underflow, NEGATIVE_ZERO},
      {underflow_digits + "1e-1076", SMALLEST_SUBNORMAL},
      {underflow_digits + "e-00000000001075", 0},
      {underflow_digits + std::string(100, '0') + "1e-000000000001176", SMALLEST_SUBNORMAL},
      {underflow_digits + std::string(100, '0') + "1e-1176", SMALLEST_SUBNORMAL},
  };
  for (const auto& [text, bits] : cases) {
    const std::optional<double> value = parse_decimal(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(bits_of(*value), bits) << text;
  }
}

// Each case is a whole number below 2^53 times a power of ten that a double holds exactly:
// 5.184734468927139e33 is 5184734468927139 × 10^18.
TEST(ParseDecimal, RoundsOnceWhereRegistersAreWiderThanDoubles) {
  // Digits times an exactly held power of ten, rounded to x87's 64-bit
  // significand and then to 53 bits, come out one ulp above the nearest
  // double for these; a target with such registers shows it here.
  const std::vector<BitsCase> cases = {
      {"2329259569334527e9", 0x44FED3D6A0D73A51},
      {"8246444840442144e19", 0x472FC39F576208A3},
      {"5.184734468927139e+33", 0x46EFF411933DD283},
      {"-5.184734468927139e33", 0xC6EFF411933DD283},
  };
  for (const auto& [text, bits] : cases) {
    const std::optional<double> value = parse_decimal(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(bits_of(*value), bits) << text;
  }
}

TEST(ParseDecimal, DecidesHalfwayPointsBeyondTheKeptDigits) {
  // 1 + 2^-53 lies exactly halfway between 1 and the next double; a
  // non-zero digit however far behind it decides the rounding upwards.
  const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
  // The last '1' is significant digit 1055, so the normalized form drops it and appends a sticky
  // '1' in its place.
  const std::string just_above = halfway + std::string(1000, '0') + "1";
  // The first two endings let the text be read as written; the ten-digit exponent field forces the
  // normalized form with either back end.
  for (const std::string& exponent :
       {std::string(), std::string("e0"), std::string("e+0000000000")}) {
    // On the exact tie the even neighbour wins, which is 1.0 itself; trailing zeros must not
    // change that.
    EXPECT_EQ(bits_of(parse_decimal(halfway + exponent).value()), 0x3FF0000000000000u) << exponent;
    EXPECT_EQ(bits_of(parse_decimal(halfway + std::string(1000, '0') + exponent).value()),
              0x3FF0000000000000u)
        << exponent;
    EXPECT_EQ(bits_of(parse_decimal(just_above + exponent).value()), 0x3FF0000000000001u)
        << exponent;
  }
}

TEST(ParseDecimal, WordsTakeTheSign) {
  EXPECT_TRUE(std::isnan(parse_decimal("nAn").value()));
  // A NaN is negated like a number, and the sign bit is where that shows.
  EXPECT_TRUE(std::signbit(parse_decimal("-NaN").value()));
  EXPECT_FALSE(std::signbit(parse_decimal("+nan").value()));
  EXPECT_EQ(bits_of(parse_decimal("-Infinity").value()), NEGATIVE_INFINITY);
}

TEST(ParseDecimal, MatchesEveryConversionVector) {
  const std::string path = GAUGELENS_SOURCE_DIR "/testdata/decimal/vectors.txt";
  std::ifstream file(path);
  ASSERT_TRUE(file.is_open()) << "missing " << path;
  std::size_t lines = 0;
  std::size_t mismatches = 0;
  std::string line;
  while (std::getline(file, line)) {
    ++lines;
    // A line is 16 hexadecimal digits of the expected bits, a space, and at least one character of
    // decimal text.
    ASSERT_GT(line.size(), 17u) << "line " << lines;
    ASSERT_EQ(line[16], ' ') << "line " << lines;
    std::uint64_t expected = 0;
    ASSERT_EQ(std::from_chars(line.data(), line.data() + 16, expected, 16).ec, std::errc{})
        << "line " << lines;
    const std::string_view decimal = std::string_view(line).substr(17);
    const std::optional<double> value = parse_decimal(decimal);
    const std::optional<std::string_view> fault = value_fault(decimal);
    // Expected positive infinity means the decimal overflowed, so the token check must refuse what
    // parse_decimal still converts. An overflowing vector therefore has to be positive.
    const std::optional<std::string_view> expected_fault =
        expected == POSITIVE_INFINITY ? std::optional(OVERFLOW_FAULT) : std::nullopt;
    if (!value || bits_of(*value) != expected || fault != expected_fault) {
      // Every mismatch is counted but ten at most are printed, which keeps a broad failure
      // readable.
      if (++mismatches <= 10) {
        ADD_FAILURE() << "line " << lines << ": " << decimal << " gives " << std::hex
                      << (value ? bits_of(*value) : 0) << (fault ? " refused" : " accepted");
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // Pins the size of the vector file, so a truncated one cannot pass; adding or removing vectors
  // means changing this number.
  EXPECT_EQ(lines, 81238u);
}

}  // namespace
}  // namespace gaugelens
