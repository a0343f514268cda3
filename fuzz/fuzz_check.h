#pragma once

// Shared by the fuzz targets: the check that stops a run on a broken
// invariant, and a strict UTF-8 codec written apart from the program's own,
// so that a fault in one is not hidden by the same fault in the other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaugelens::fuzz {

/// Prints the broken invariant with the text involved (bytes outside
/// printable ASCII as \xNN) and aborts: libFuzzer keeps the input as a
/// crash, and a corpus replay fails.
[[noreturn]] void fail(const char* file, int line, const char* condition, std::string_view detail);

/// Strictly decodes UTF-8: no overlong forms, no surrogates, nothing above
/// U+10FFFF, no truncated sequence. Nothing when `bytes` breaks any of these.
[[nodiscard]] std::optional<std::u32string> decode_utf8(std::string_view bytes);

/// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

/// The UTF-8 encoding of a sequence of Unicode scalar values.
[[nodiscard]] std::string encode_utf8(std::u32string_view code_points);

/// True for the 25 code points with the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t code_point) noexcept;

/// Reads the fuzz input as valid UTF-8 whatever it holds: well-formed
/// sequences stay, every other byte b becomes the character U+00bb. So every
/// input reaches the code under test, with C1 controls and Latin-1 letters
/// among the characters a mutation easily produces.
[[nodiscard]] std::string as_utf8_text(std::string_view bytes);

/// A small deterministic generator of choices (splitmix64), seeded from the
/// input, so that a replay makes the same choices as the run that found it.
class Choices {
 public:
  explicit Choices(std::uint64_t seed) noexcept : state_(seed) {}
  /// A number in [0, bound); bound must be positive.
  std::uint64_t below(std::uint64_t bound) noexcept;

 private:
  std::uint64_t state_;
};

/// Separates the snapshot from the --match operands in the inputs of the
/// whole-run targets; it never occurs in UTF-8.
inline constexpr char OPERAND_SEPARATOR = '\xFF';

/// The --match operands after the snapshot, as the command line would let
/// them through: never empty, always UTF-8.
[[nodiscard]] std::vector<std::string> split_operands(std::string_view rest);

/// FNV-1a of the bytes: a seed for `Choices`.
[[nodiscard]] std::uint64_t hash_bytes(std::string_view bytes) noexcept;

}  // namespace gaugelens::fuzz

/// Aborts the fuzz run with `detail` when `condition` does not hold.
#define FUZZ_CHECK(condition, detail)                                                    \
  do {                                                                                   \
    if (!(condition)) ::gaugelens::fuzz::fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (false)
