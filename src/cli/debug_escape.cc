#include "cli/debug_escape.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <span>

#include "base/text_buffer.h"

namespace gaugelens {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "cli/unicode_tables.inc"

constexpr bool is_sorted_disjoint(std::span<const CodePointRange> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].first > ranges[i].last) return false;
    if (i > 0 && ranges[i].first <= ranges[i - 1].last) return false;
  }
  return true;
}

static_assert(is_sorted_disjoint(non_printable_ranges), "binary search needs sorted ranges");
static_assert(is_sorted_disjoint(grapheme_extend_ranges), "binary search needs sorted ranges");

// The ASCII fast path below decides without the tables; it is right only as
// long as the ASCII controls are exactly the non-printable ASCII characters
// and no ASCII character extends a grapheme.
static_assert(non_printable_ranges[0].first == 0x00 && non_printable_ranges[0].last == 0x1F);
static_assert(non_printable_ranges[1].first == 0x7F && non_printable_ranges[1].last >= 0x7F);
static_assert(grapheme_extend_ranges[0].first >= 0x80);

bool in_ranges(std::span<const CodePointRange> ranges, char32_t cp) {
  // The first range whose last code point is not below cp is the only one
  // that can hold it.
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), cp,
                                   [](const CodePointRange& r, char32_t c) { return r.last < c; });
  return it != ranges.end() && it->first <= cp;
}

bool is_printable(char32_t cp) {
  return !in_ranges(non_printable_ranges, cp);
}

bool is_grapheme_extend(char32_t cp) {
  return in_ranges(grapheme_extend_ranges, cp);
}

// ASCII characters copied as they are: everything from the space to the tilde
// except the three that get a backslash.
constexpr std::array<bool, 128> make_plain_ascii() {
  std::array<bool, 128> plain{};
  for (std::size_t c = 0x20; c < 0x7F; ++c)
    plain[c] = true;
  plain['\\'] = false;
  plain['"'] = false;
  plain['\''] = false;
  return plain;
}

constexpr std::array<bool, 128> plain_ascii = make_plain_ascii();

struct DecodedChar {
  char32_t cp;
  std::size_t length;
};

// Decodes the multi-byte sequence at text[pos]. The text is valid UTF-8, so
// the lead byte gives the length; the bound check only keeps a caller that
// breaks that promise from reading past the end.
DecodedChar decode_multibyte(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned lead = byte(0);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  length = std::min(length, text.size() - pos);
  char32_t cp = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i)
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  return {cp, length};
}

void append_unicode_escape(std::string& out, char32_t cp) {
  std::array<char, 8> digits{};
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<unsigned>(cp), 16);
  out += "\\u{";
  out.append(digits.data(), result.ptr);
  out += '}';
}

// The letter after the backslash for the ASCII characters that have a short
// escape (rules 1 to 7); zero for the others.
constexpr std::array<char, 128> make_short_escapes() {
  std::array<char, 128> letters{};
  letters['\0'] = '0';
  letters['\t'] = 't';
  letters['\r'] = 'r';
  letters['\n'] = 'n';
  letters['\\'] = '\\';
  letters['"'] = '"';
  letters['\''] = '\'';
  return letters;
}

constexpr std::array<char, 128> short_escapes = make_short_escapes();

void append_ascii_escape(std::string& out, unsigned char c) {
  if (const char letter = short_escapes[c]; letter != 0) {
    const std::array<char, 2> escape = {'\\', letter};
    out.append(escape.data(), escape.size());
  } else {  // the other controls and DEL
    append_unicode_escape(out, c);
  }
}

}  // namespace

void append_debug_escape(std::string& out, std::string_view text) {
  reserve_additional(out, text.size());

  // Bytes that need no escape are copied in runs from run_start to pos.
  std::size_t run_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (plain_ascii[byte]) {
        ++pos;
        continue;
      }
      out.append(text.data() + run_start, pos - run_start);
      append_ascii_escape(out, byte);
      run_start = ++pos;
      continue;
    }
    const DecodedChar decoded = decode_multibyte(text, pos);
    // A combining mark at the very start would attach itself to whatever the
    // output puts before it, so only there it is shown as an escape.
    const bool escape = !is_printable(decoded.cp) || (pos == 0 && is_grapheme_extend(decoded.cp));
    if (escape) {
      out.append(text.data() + run_start, pos - run_start);
      append_unicode_escape(out, decoded.cp);
      run_start = pos + decoded.length;
    }
    pos += decoded.length;
  }
  out.append(text.data() + run_start, pos - run_start);
}

std::string debug_escape(std::string_view text) {
  std::string out;
  append_debug_escape(out, text);
  return out;
}

}  // namespace gaugelens
