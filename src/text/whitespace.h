#pragma once

#include <cstddef>

namespace gaugelens {

// Whitespace is the Unicode White_Space set: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
// The parser works on UTF-8 bytes, so the set is matched on its encodings:
// one byte for the ASCII members, two (C2 xx) or three (E1/E2/E3 xx xx) for
// the others. U+FEFF is not whitespace.

/// True for the whitespace characters one byte long: U+0009..U+000D and
/// U+0020. The one place the ASCII members are written down.
constexpr bool is_ascii_whitespace(unsigned char byte) noexcept {
  return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

/// True for the bytes that may start a whitespace character.
constexpr bool may_start_whitespace(unsigned char byte) noexcept {
  return is_ascii_whitespace(byte) || byte == 0xC2 || (byte >= 0xE1 && byte <= 0xE3);
}

/// Whether the three bytes encode a whitespace character above U+07FF.
constexpr bool is_three_byte_whitespace(unsigned char b0, unsigned char b1,
                                        unsigned char b2) noexcept {
  switch (b0) {
    case 0xE1:  // U+1680
      return b1 == 0x9A && b2 == 0x80;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (b1 == 0x80) return b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
      return b1 == 0x81 && b2 == 0x9F;
    case 0xE3:  // U+3000
      return b1 == 0x80 && b2 == 0x80;
    default:
      return false;
  }
}

/// Length in bytes of the whitespace character that starts at `p`, or 0.
/// `p` must be before `end`. Nothing outside [`p`, `end`) is read, whatever
/// the bytes: the parser asks before the input has been judged UTF-8, and a
/// run whose input is not ends with that fault, whatever was answered.
inline std::size_t whitespace_length_at(const char* p, const char* end) noexcept {
  const auto b0 = static_cast<unsigned char>(p[0]);
  if (is_ascii_whitespace(b0)) return 1;
  if (b0 < 0xC2 || end - p < 2) return 0;
  const auto b1 = static_cast<unsigned char>(p[1]);
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  if (end - p < 3) return 0;
  return is_three_byte_whitespace(b0, b1, static_cast<unsigned char>(p[2])) ? 3 : 0;
}

/// True when a whitespace character starts at `p`. The first-byte test
/// settles most bytes without decoding anything.
inline bool is_whitespace_at(const char* p, const char* end) noexcept {
  return may_start_whitespace(static_cast<unsigned char>(*p)) && whitespace_length_at(p, end) != 0;
}

/// `p` moved past any run of whitespace characters, up to `end`.
inline const char* skip_whitespace(const char* p, const char* end) noexcept {
  while (p != end) {
    const std::size_t n = whitespace_length_at(p, end);
    if (n == 0) break;
    p += n;
  }
  return p;
}

/// Length in bytes of the whitespace character that ends just before `p`, or
/// 0. `begin` is the start of the text, and nothing before it is read.
inline std::size_t whitespace_length_before(const char* begin, const char* p) noexcept {
  if (p == begin) return 0;
  const auto last = static_cast<unsigned char>(p[-1]);
  if (last < 0x80) return whitespace_length_at(p - 1, p);
  // Every non-ASCII member is two or three bytes long.
  if (p - begin >= 2 && whitespace_length_at(p - 2, p) == 2) return 2;
  if (p - begin >= 3 && whitespace_length_at(p - 3, p) == 3) return 3;
  return 0;
}

}  // namespace gaugelens
