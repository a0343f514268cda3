#include "scan/lines.h"

#include "scan/simd.h"
#include "scan/targets.h"

namespace gaugelens::scan {
namespace {

bool is_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0U) == 0x80U;
}

/// Length of the well-formed sequence that starts at `p` (before `end`), or 0.
/// The second-byte ranges follow the well-formed byte sequence table of the
/// Unicode standard, which rules out overlong forms, surrogates and values
/// above U+10FFFF in one comparison each.
std::size_t sequence_length(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char lead = p[0];
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(p[i])) return 0;
  }
  return length;
}

}  // namespace

std::size_t valid_utf8_prefix(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char* const begin = p;
  while (p != end) {
    p = skip_ascii(p, end);
    if (p == end) break;
    const std::size_t length = sequence_length(p, end);
    if (length == 0) break;
    p += length;
  }
  return static_cast<std::size_t>(p - begin);
}

LineScan scan_lines(std::string_view text, const LineVisitor* visitor) noexcept {
  return chosen_kernels().scan_lines(text, visitor);
}

bool is_valid_utf8(std::string_view text) noexcept {
  // The texts checked on their own are short and mostly ASCII (the
  // arguments, thousands of them at times): those pass without a block scan.
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  if (skip_ascii(begin, end) == end) return true;
  return scan_lines(text, nullptr).valid_utf8;
}

}  // namespace gaugelens::scan
