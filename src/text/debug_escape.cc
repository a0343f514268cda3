#include "text/debug_escape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "text/block_escape.h"

namespace gaugelens {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "text/unicode_tables.inc"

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

// One bit per code point of the first two planes, set where it is not
// printable: the characters of most label texts (accented letters, CJK,
// emoji) are then one lookup instead of a binary search. Built from the
// generated ranges at compile time, so the two cannot disagree.
constexpr char32_t BITMAP_END = 0x20000;
using PlaneBits = std::array<std::uint64_t, BITMAP_END / 64>;

constexpr PlaneBits make_non_printable_bits() {
  PlaneBits bits{};
  for (const CodePointRange& range : non_printable_ranges) {
    for (char32_t cp = range.first; cp <= range.last && cp < BITMAP_END; ++cp)
      bits[cp / 64] |= std::uint64_t{1} << (cp % 64);
  }
  return bits;
}

constexpr PlaneBits non_printable_bits = make_non_printable_bits();

bool is_printable(char32_t cp) {
  if (cp < BITMAP_END) return (non_printable_bits[cp / 64] >> (cp % 64) & 1) == 0;
  return !in_ranges(non_printable_ranges, cp);
}

bool is_grapheme_extend(char32_t cp) {
  return in_ranges(grapheme_extend_ranges, cp);
}

struct DecodedChar {
  char32_t cp;
  std::size_t length;
};

// Decodes the multi-byte sequence at text[pos], whose length the lead byte
// gives. A text that is not UTF-8 may end before that length or hold other
// bytes than continuation bytes there: the length is cut to what the text
// has left, which keeps the reading inside it (and the code point within 21
// bits, so that its escape fits MAX_ESCAPE); what comes out for such bytes
// is never shown.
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

/// Writes "\\u{hex}" for `cp` at `o`; gives the end of what was written.
char* write_unicode_escape(char* o, char32_t cp) {
  *o++ = '\\';
  *o++ = 'u';
  *o++ = '{';
  o = std::to_chars(o, o + 6, static_cast<unsigned>(cp), 16).ptr;
  *o++ = '}';
  return o;
}

// The letter after the backslash for the ASCII characters that have a short
// escape (NUL, tab, CR, LF, the backslash and both quotation marks); zero
// for the others.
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

// The bytes not copied as they are: a control character, DEL, `"`, `'`,
// `\\`, or a byte outside ASCII; on a Block16 and on one byte.
constexpr auto escaped_in_block = [](auto block) {
  using B = decltype(block);
  return block.below(0x20) | block.high_bits() | (block == B::splat(0x7F)) |
         (block == B::splat('"')) | (block == B::splat('\'')) | (block == B::splat('\\'));
};
constexpr auto escaped_byte = [](unsigned char c) {
  return c < 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '\\';
};

// The most an escape lengthens the text, per byte: a one-byte control
// becomes "\\u{1f}", six bytes. (A two-byte character becomes at most
// seven, a three-byte one eight, a four-byte one ten.)
constexpr std::size_t MAX_GROWTH = 6;
constexpr std::size_t MAX_ESCAPE = 10;  // "\\u{10ffff}"
constexpr std::size_t PIECE = 4096;     // bytes of text escaped per resize

/// Writes the character of several bytes at `text[pos]` to `o`, escaped or
/// as it is, and moves `pos` past it; gives the end of what was written.
char* write_multibyte(std::string_view text, std::size_t& pos, char* o) {
  const DecodedChar decoded = decode_multibyte(text, pos);
  // A combining mark at the very start would attach itself to whatever the
  // output puts before it, so only there it is shown as an escape.
  if (!is_printable(decoded.cp) || (pos == 0 && is_grapheme_extend(decoded.cp))) {
    o = write_unicode_escape(o, decoded.cp);
  } else {
    std::memcpy(o, text.data() + pos, decoded.length);
    o += decoded.length;
  }
  pos += decoded.length;
  return o;
}

/// The room escaping `size` bytes of text needs: a character may run past
/// the end of a piece, so room for its escape too, and the block copy's
/// spill.
constexpr std::size_t room_for(std::size_t size) {
  return MAX_GROWTH * size + MAX_ESCAPE + block_escape::SPILL;
}

/// Writes the characters of `text` from `start` on that start before
/// `stop` at `o`, which has room_for(`stop` - `start`) bytes, and moves
/// `start` past them; gives the end of what was written. Each character
/// takes at most MAX_GROWTH bytes per byte, so the room left always holds
/// the bytes left.
char* escape_piece(std::string_view text, std::size_t& start, std::size_t stop, char* o) {
  const char* const data = text.data();
  const auto escape = [text, data](const char* at, char* out) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte >= 0x80) {
      auto pos = static_cast<std::size_t>(at - data);
      out = write_multibyte(text, pos, out);
      return block_escape::Escaped{out, data + pos};
    }
    if (const char letter = short_escapes[byte]; letter != 0) {
      out[0] = '\\';
      out[1] = letter;
      return block_escape::Escaped{out + 2, at + 1};
    }
    return block_escape::Escaped{write_unicode_escape(out, byte), at + 1};  // other controls, DEL
  };
  const block_escape::Escaped written =
      block_escape::copy_escaping(data, data + start, data + stop, data + text.size(), o,
                                  escaped_in_block, escaped_byte, escape);
  start = static_cast<std::size_t>(written.next - data);
  return written.out;
}

}  // namespace

// The escaped text is written straight into room made for the longest it can
// be, then cut to what was written: one step per piece instead of an append
// per run and per escape, since label texts hold a quotation mark every few
// bytes. Pieces keep that room small for a long text.

void append_debug_escape(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t stop = std::min(text.size(), pos + PIECE);
    const std::size_t start = out.size();
    out.resize(start + room_for(stop - pos));
    char* const end = escape_piece(text, pos, stop, out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
  }
}

void append_debug_escape(OutputText& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t stop = std::min(text.size(), pos + PIECE);
    char* const room = out.room(room_for(stop - pos));
    out.extend(static_cast<std::size_t>(escape_piece(text, pos, stop, room) - room));
  }
}

std::string debug_escape(std::string_view text) {
  std::string out;
  append_debug_escape(out, text);
  return out;
}

}  // namespace gaugelens
