#pragma once

// Inside the text module: copying a text while rewriting some of its bytes,
// for the two escapers. A label set holds a quotation mark every few bytes,
// so a search that stops at each one and starts again behind it spends most
// of its time starting: here 64 bytes at a time are compared once, 16 at a
// time, and the bytes to rewrite among them are taken one after the other
// from the bits of the comparison, the plain bytes between them copied by
// 16-byte moves.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/block16.h"

namespace gaugelens::block_escape {

/// How far past what it has written a copy may write: the room given must
/// be this much larger than the longest output.
inline constexpr std::size_t SPILL = 16;

/// Where an escape left off: the end of what it wrote, and the byte after
/// the character it stood for.
struct Escaped {
  char* out;
  const char* next;
};

/// Copies the `n` bytes at `s` (all before `text_end`, where their text
/// ends) to `o`, reading nothing at or past `text_end`. Whole blocks are
/// moved while the text has one left: up to SPILL bytes are written after
/// the copy.
inline void copy_run(char* o, const char* s, std::size_t n, const char* text_end) noexcept {
#if GAUGELENS_HAVE_BLOCK16
  using scan::Block16;
  while (text_end - s >= Block16::SIZE) {
    Block16::load(s).store(o);
    if (n <= Block16::SIZE) return;
    s += Block16::SIZE;
    o += Block16::SIZE;
    n -= Block16::SIZE;
  }
#else
  (void)text_end;
#endif
  // Fewer than 16 bytes: two moves that overlap in the middle cover every
  // length of a class.
  if (n >= 8) {
    std::memcpy(o, s, 8);
    std::memcpy(o + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(o, s, 4);
    std::memcpy(o + n - 4, s + n - 4, 4);
  } else if (n > 0) {
    o[0] = s[0];
    o[n / 2] = s[n / 2];
    o[n - 1] = s[n - 1];
  }
}

/// The bytes compared at once: the bits of their comparisons fill one word.
inline constexpr std::ptrdiff_t SPAN = 64;

#if GAUGELENS_HAVE_BLOCK16
/// The comparison of the 16 bytes at `p`, one bit a byte.
template <class InBlock>
inline std::uint64_t block_bits(const char* p, InBlock in_block) noexcept {
  static_assert(scan::Block16::BITS == 1 || scan::Block16::BITS == 4);
  std::uint64_t bits = in_block(scan::Block16::load(p)).bits();
  if constexpr (scan::Block16::BITS == 4) {  // four equal bits a byte: one kept, then packed
    bits &= 0x1111111111111111;
    bits = (bits | bits >> 3) & 0x0303030303030303;
    bits = (bits | bits >> 6) & 0x000F000F000F000F;
    bits = (bits | bits >> 12) & 0x000000FF000000FF;
    bits = (bits | bits >> 24) & 0xFFFF;
  }
  return bits;
}

/// One bit for each of the `n` bytes at `p` (at most SPAN), set where
/// `in_block` picks the byte. When `n` is not a whole number of blocks, the
/// text must hold a block that ends with them.
template <class InBlock>
inline std::uint64_t span_bits(const char* p, std::ptrdiff_t n, InBlock in_block) noexcept {
  constexpr std::ptrdiff_t BLOCK = scan::Block16::SIZE;
  std::uint64_t bits = 0;
  std::ptrdiff_t done = 0;
  for (; n - done >= BLOCK; done += BLOCK)
    bits |= block_bits(p + done, in_block) << done;
  if (done < n) {
    // The block that ends with the bytes left, its places before them
    // dropped; it starts at `p` or before.
    const char* const back = p + n - BLOCK;
    const auto drop = static_cast<unsigned>(p + done - back);  // 1 to 15
    bits |= block_bits(back, in_block) >> drop << done;
  }
  return bits;
}
#endif

/// Writes the `n` bytes at `p` (at most SPAN) at `o`, given the `bits` of
/// those to rewrite: the bytes between them copied, each of them passed to
/// `escape`. Gives where the writing and the reading stopped; the reading
/// stops past the `n` bytes when a character runs over their end.
template <class Escape>
inline Escaped write_span(const char* p, std::ptrdiff_t n, std::uint64_t bits, char* o,
                          const char* text_end, Escape& escape) noexcept {
  const char* seg = p;
  while (bits != 0) {
    const char* const at = p + std::countr_zero(bits);
    const auto plain = static_cast<std::size_t>(at - seg);
    copy_run(o, seg, plain, text_end);
    const Escaped escaped = escape(at, o + plain);
    o = escaped.out;
    seg = escaped.next;
    const std::ptrdiff_t done = seg - p;
    if (done >= n) return {o, seg};
    // Off go the places up to the character's end: a character of several
    // bytes has a bit in each.
    bits &= ~std::uint64_t{0} << static_cast<unsigned>(done);
  }
  const auto plain = static_cast<std::size_t>(p + n - seg);
  copy_run(o, seg, plain, text_end);
  return {o + plain, p + n};
}

/// Copies [`p`, `end`) to `o`, which has room for what it becomes and SPILL
/// bytes more, each byte for which `in_block` (on a Block16) or `byte` (on
/// one byte) holds passed instead to `escape(at, o)`, which writes what
/// stands for the character at `at` and says where it left off. The text
/// that holds them is [`begin`, `text_end`): nothing outside it is read, and
/// the last character may run past `end`. Gives where the writing and the
/// reading stopped.
template <class InBlock, class Byte, class Escape>
inline Escaped copy_escaping(const char* begin, const char* p, const char* end,
                             const char* text_end, char* o, InBlock in_block, Byte byte,
                             Escape escape) noexcept {
#if GAUGELENS_HAVE_BLOCK16
  // The last bytes are compared in the block that ends with them, which a
  // text shorter than a block does not have: such a text goes a byte at a
  // time below.
  if (end - begin >= scan::Block16::SIZE) {
    while (p < end) {
      const std::ptrdiff_t n = end - p < SPAN ? end - p : SPAN;
      const Escaped written = write_span(p, n, span_bits(p, n, in_block), o, text_end, escape);
      o = written.out;
      p = written.next;
    }
    return {o, p};
  }
#else
  (void)begin;
  (void)text_end;
  (void)in_block;
#endif
  while (p < end) {
    if (byte(static_cast<unsigned char>(*p))) {
      const Escaped escaped = escape(p, o);
      o = escaped.out;
      p = escaped.next;
    } else {
      *o++ = *p++;
    }
  }
  return {o, p};
}

}  // namespace gaugelens::block_escape
