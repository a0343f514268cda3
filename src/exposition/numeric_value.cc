#include "exposition/numeric_value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "exposition/decimal_conversion.h"

namespace gaugelens {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// Decimal exponents E of the leading non-zero digit (the number written as
// d.ddd × 10^E) outside which the result needs no conversion: with E > 308 the
// number is at least 1e309, past the overflow boundary near 1.8e308; with
// E < -324 it is below 1e-324, under half the smallest subnormal (~2.47e-324).
constexpr std::int64_t MAX_FINITE_EXPONENT = 308;
constexpr std::int64_t MIN_NONZERO_EXPONENT = -324;

// Exponent magnitudes saturate here: far beyond both limits above, and small
// enough that adding a digit position can never overflow 64 bits.
constexpr std::int64_t EXPONENT_SATURATION = 1'000'000'000'000'000;

// The converter reads the text as written only when every exponent it derives
// from it stays well inside an int: an exponent field of at most 9 characters
// (|exponent| < 10^9) and a number of at most 10^8 characters keep them below
// 1.1e9 in magnitude. Any other text is rewritten in a normalized form first.
constexpr std::size_t MAX_DIRECT_EXPONENT_CHARS = 9;
constexpr std::size_t MAX_DIRECT_CHARS = 100'000'000;

// A halfway point between adjacent binary64 values has at most 768
// significant digits, so a decimal's digits after the 800th only matter
// through whether one of them is non-zero (a "sticky" digit stands for them).
constexpr std::size_t MAX_KEPT_DIGITS = 800;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether `text` spells `lower_word` in any mix of letter case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// The unsigned words; the converter is never asked, since it also takes
// "nan(...)" payloads.
std::optional<double> parse_word(std::string_view word) {
  if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
    return INFINITE;
  }
  if (equals_ignoring_case(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// What the scanner learnt about an unsigned decimal number.
struct ScannedDecimal {
  bool all_zero = true;               // no digit before the exponent is non-zero
  std::int64_t leading_exponent = 0;  // E of the first non-zero digit, as d.ddd × 10^E
  bool direct = true;                 // the converter may read the text as written
};

// Skips a run of ASCII digits, noting the first non-zero one unless one was
// noted before.
const char* skip_digits(const char* p, const char* end, const char*& first_nonzero) {
  if (first_nonzero == nullptr) {
    while (p != end && *p == '0')
      ++p;
    if (p != end && *p >= '1' && *p <= '9') first_nonzero = p;
  }
  while (p != end && is_digit(*p))
    ++p;
  return p;
}

/// The exponent field after an `e` or `E`: its value, saturated, and how
/// many digits it has.
struct ExponentField {
  std::int64_t value = 0;
  std::size_t digits = 0;
};

// Reads [+|-] digits from `p`, leaving `p` after them; nothing without a digit.
std::optional<ExponentField> scan_exponent(const char*& p, const char* end) {
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) ++p;
  const char* const digits_begin = p;
  ExponentField field;
  for (; p != end && is_digit(*p); ++p) {
    if (field.value < EXPONENT_SATURATION) field.value = field.value * 10 + (*p - '0');
  }
  field.digits = static_cast<std::size_t>(p - digits_begin);
  if (field.digits == 0) return std::nullopt;
  if (negative) field.value = -field.value;
  return field;
}

// Checks `text` against digits [. digits] [(e|E) [+|-] digits], at least one
// mantissa digit, nothing after. The syntax is decided here alone: from_chars
// and strtod read a prefix of "1e+" or "0x10" and call that a success.
std::optional<ScannedDecimal> scan_decimal(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* first_nonzero = nullptr;
  const char* p = skip_digits(begin, end, first_nonzero);
  const char* const point = p;
  auto mantissa_digits = static_cast<std::size_t>(point - begin);
  if (p != end && *p == '.') {
    const char* const fraction_begin = ++p;
    p = skip_digits(p, end, first_nonzero);
    mantissa_digits += static_cast<std::size_t>(p - fraction_begin);
  }
  if (mantissa_digits == 0) return std::nullopt;

  ScannedDecimal scanned;
  std::int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const std::optional<ExponentField> field = scan_exponent(++p, end);
    if (!field) return std::nullopt;
    exponent = field->value;
    scanned.direct = field->digits <= MAX_DIRECT_EXPONENT_CHARS;
  }
  if (p != end) return std::nullopt;
  if (text.size() > MAX_DIRECT_CHARS) scanned.direct = false;

  if (first_nonzero != nullptr) {
    scanned.all_zero = false;
    // The digit just before the point has weight 0, the one just after -1.
    const std::int64_t weight =
        first_nonzero < point ? point - first_nonzero - 1 : point - first_nonzero;
    scanned.leading_exponent = weight + exponent;
  }
  return scanned;
}

// Every conversion below assumes binary64 doubles and round-to-nearest, the
// mode a program starts in and this one never changes.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::radix == 2 &&
                  std::numeric_limits<double>::digits == 53,
              "the number text and its checks assume IEEE 754 binary64 doubles");

// Rewrites the number as its significant digits (at most MAX_KEPT_DIGITS and
// a sticky digit) and an exponent of a few characters, then reads that.
std::optional<double> read_normalized(std::string_view text, std::int64_t leading_exponent) {
  std::array<char, MAX_KEPT_DIGITS + 32> buffer{};  // ends in zeros: a C string too
  std::size_t length = 0;
  bool dropped_nonzero = false;
  for (const char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c == '.' || (length == 0 && c == '0')) continue;
    if (length < MAX_KEPT_DIGITS) {
      buffer[length++] = c;
    } else if (c != '0') {
      dropped_nonzero = true;
      break;
    }
  }
  if (dropped_nonzero) buffer[length++] = '1';
  const std::int64_t last_digit_exponent = leading_exponent - static_cast<std::int64_t>(length) + 1;
  buffer[length++] = 'e';
  char* const end =
      std::to_chars(buffer.data() + length, buffer.data() + buffer.size() - 1, last_digit_exponent)
          .ptr;
  *end = '\0';
  return decimal::convert_normalized(
      std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())),
      leading_exponent);
}

std::optional<double> parse_unsigned_number(std::string_view text) {
  const std::optional<ScannedDecimal> scanned = scan_decimal(text);
  if (!scanned) return std::nullopt;
  const std::int64_t leading_exponent = scanned->leading_exponent;
  if (scanned->all_zero || leading_exponent < MIN_NONZERO_EXPONENT) return 0.0;
  if (leading_exponent > MAX_FINITE_EXPONENT) return INFINITE;
  if (scanned->direct) {
    if (auto value = decimal::convert_as_written(text, leading_exponent)) return value;
  }
  return read_normalized(text, leading_exponent);
}

/// `text` without its sign, if it has one.
std::string_view without_sign(std::string_view text) noexcept {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return text;
}

}  // namespace

// The syntax is ours; the conversion is fast_float's or the C library's (see
// decimal_conversion.h), correctly rounded for any number of digits. The sign is
// handled here because from_chars refuses a leading '+'.
std::optional<double> parse_decimal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  text = without_sign(text);
  const bool numeric = !text.empty() && (is_digit(text.front()) || text.front() == '.');
  const std::optional<double> magnitude = numeric ? parse_unsigned_number(text) : parse_word(text);
  if (!magnitude) return std::nullopt;
  return negative ? -*magnitude : *magnitude;
}

Result<double, LineFault> sample_value(std::string_view token) {
  if (token == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (token == "Inf" || token == "+Inf") return INFINITE;
  if (token == "-Inf") return -INFINITE;
  const std::optional<double> value = parse_decimal(token);
  if (!value) return LineFault::invalid_numeric_value;
  if (!std::isfinite(*value)) return LineFault::numeric_value_overflow;
  return *value;
}

Result<void, LineFault> check_sample_value(std::string_view token) {
  // The syntax settles most tokens without a conversion: a decimal whose
  // first non-zero digit weighs less than 10^308 is finite whatever its
  // digits (a tiny one reads as zero). The largest numbers, the words and
  // the faults go on to the converting check.
  if (const std::optional<ScannedDecimal> scanned = scan_decimal(without_sign(token));
      scanned && (scanned->all_zero || scanned->leading_exponent < MAX_FINITE_EXPONENT)) {
    return {};
  }
  const Result<double, LineFault> value = sample_value(token);
  if (!value) return value.error();
  return {};
}

}  // namespace gaugelens
