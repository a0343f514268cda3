#pragma once

// The short scans of the parser, the line scan and the filters: within one
// line, from a place to the next byte of some kind. Each is written once
// over the processor's 16-byte block (scan/block16.h), with the same test a
// byte at a time for what is left and for builds without the block. Kept
// inline: they run once or more per line.

#include <array>
#include <cstddef>
#include <cstdint>

#include "scan/block16.h"
#include "scan/byte_pairs.h"

namespace gaugelens::scan {

/// The first byte from `p` for which `in_block` (on a Block16) or `byte`
/// (on one byte) holds, or `end`.
template <class InBlock, class Byte>
inline const char* find_first(const char* p, const char* end, InBlock in_block,
                              Byte byte) noexcept {
#if GAUGELENS_HAVE_BLOCK16
  for (; end - p >= Block16::SIZE; p += Block16::SIZE) {
    if (const std::uint64_t bits = in_block(Block16::load(p)).bits(); bits != 0) {
      return p + Block16::first(bits);
    }
  }
#else
  (void)in_block;
#endif
  for (; p != end; ++p) {
    if (byte(static_cast<unsigned char>(*p))) return p;
  }
  return end;
}

/// The first byte from `p` that is not ASCII, or `end`.
inline const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) noexcept {
  const char* const found = find_first(
      reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end),
      [](auto block) { return block.high_bits(); }, [](unsigned char c) { return c >= 0x80; });
  return reinterpret_cast<const unsigned char*>(found);
}

/// The first byte from `p` that is at most 0x20 (space and the control
/// characters) or not ASCII, or `end`: every byte that can end a value.
inline const char* find_space_or_non_ascii(const char* p, const char* end) noexcept {
  return find_first(
      p, end, [](auto block) { return block.below(0x21) | block.high_bits(); },
      [](unsigned char c) { return c <= 0x20 || c >= 0x80; });
}

/// The first byte from `p` that is `{`, at most 0x20 (space and the control
/// characters) or not ASCII, or `end`: every byte that can end a metric name.
inline const char* find_brace_space_or_non_ascii(const char* p, const char* end) noexcept {
  return find_first(
      p, end,
      [](auto block) {
        return (block == decltype(block)::splat('{')) | block.below(0x21) | block.high_bits();
      },
      [](unsigned char c) { return c == '{' || c <= 0x20 || c >= 0x80; });
}

/// The first byte from `p` that a metric name may not hold after its first
/// character, or `end`: anything but an ASCII letter or digit, `_` and `:`.
inline const char* find_not_name_character(const char* p, const char* end) noexcept {
  return find_first(
      p, end,
      [](auto block) {
        using B = decltype(block);
        const auto letter = ((block | B::splat(0x20)) - B::splat('a')).below(26);
        const auto digit = (block - B::splat('0')).below(10);
        return ~(letter | digit | (block == B::splat('_')) | (block == B::splat(':')));
      },
      [](unsigned char c) {
        const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
        const bool digit = static_cast<unsigned char>(c - '0') < 10;
        return !(letter || digit || c == '_' || c == ':');
      });
}

/// The first byte from `p` that equals one of `Bytes`, or `end`: the
/// label-set scan jumps from delimiter to delimiter with it.
template <char... Bytes>
inline const char* find_first_of(const char* p, const char* end) noexcept {
  return find_first(
      p, end,
      [](auto block) {
        using B = decltype(block);
        return ((block == B::splat(static_cast<unsigned char>(Bytes))) | ...);
      },
      [](unsigned char c) { return ((c == static_cast<unsigned char>(Bytes)) || ...); });
}

/// The last byte in [`begin`, `end`) equal to `byte`, or nullptr. Used to
/// find the start of a line from a place inside it, which is seldom far.
inline const char* find_last(const char* begin, const char* end, char byte) noexcept {
#if GAUGELENS_HAVE_BLOCK16
  const Block16 wanted = Block16::splat(static_cast<unsigned char>(byte));
  for (; end - begin >= Block16::SIZE; end -= Block16::SIZE) {
    const std::uint64_t bits = (Block16::load(end - Block16::SIZE) == wanted).bits();
    if (bits != 0) return end - Block16::SIZE + Block16::last(bits);
  }
#endif
  while (end != begin) {
    if (*--end == byte) return end;
  }
  return nullptr;
}

/// Up to `MAX_BYTES` distinct bytes to look for at once.
class ByteSet {
 public:
  static constexpr std::size_t MAX_BYTES = 4;

  /// Adds `byte`; false when the set is already full. A byte added twice is
  /// kept once.
  bool add(unsigned char byte) noexcept {
    if (in_set_[byte]) return true;
    if (count_ == MAX_BYTES) return false;
    bytes_[count_++] = byte;
    in_set_[byte] = true;
    return true;
  }

  /// The first byte from `p` that is in the set, or `end`.
  [[nodiscard]] const char* find(const char* p, const char* end) const noexcept {
    if (count_ == 0) return end;
    return find_first(
        p, end,
        [this](auto block) {
          using B = decltype(block);
          B found = block == B::splat(bytes_[0]);
          for (std::size_t i = 1; i < count_; ++i)
            found = found | (block == B::splat(bytes_[i]));
          return found;
        },
        [this](unsigned char c) { return in_set_[c]; });
  }

 private:
  std::array<unsigned char, MAX_BYTES> bytes_{};
  std::array<bool, 256> in_set_{};
  std::size_t count_ = 0;
};

#if GAUGELENS_HAVE_BLOCK16
/// The places in block[0] to block[15] where one of `pairs` starts, as
/// Block16 bits; reads block[0] to block[16]. `pairs` is not empty.
template <std::size_t N>
inline std::uint64_t pair_places(const BytePairs<N>& pairs, const char* block) noexcept {
  const Block16 here = Block16::load(block);
  const Block16 next = Block16::load(block + 1);
  Block16 found =
      (here == Block16::splat(pairs.first(0))) & (next == Block16::splat(pairs.second(0)));
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    found = found |
            ((here == Block16::splat(pairs.first(i))) & (next == Block16::splat(pairs.second(i))));
  }
  return found.bits();
}
#endif

/// The first place `q` in [`p`, `end` - 1) where one of `pairs` starts (both
/// of its bytes lie before `end`), or `end`.
template <std::size_t N>
inline const char* find_pair(const BytePairs<N>& pairs, const char* p, const char* end) noexcept {
  if (pairs.size() == 0) return end;
#if GAUGELENS_HAVE_BLOCK16
  // Each block tests 16 places and reads one byte past them. The places
  // left after the last whole block are tested by one more block moved
  // back to end with the text, its places already tested masked off.
  constexpr std::ptrdiff_t BLOCK = Block16::SIZE;
  if (end - p > BLOCK) {
    for (; end - p > BLOCK; p += BLOCK) {
      if (const std::uint64_t bits = pair_places(pairs, p); bits != 0) {
        return p + Block16::first(bits);
      }
    }
    const char* const back = end - BLOCK - 1;
    // The shift may reach 64 bits on four bits a place: made in two.
    const auto skip = static_cast<unsigned>(p - back) * Block16::BITS;
    const unsigned half = skip / 2;
    const std::uint64_t bits = pair_places(pairs, back) >> half >> (skip - half)
                                                                       << (skip - half) << half;
    return bits != 0 ? back + Block16::first(bits) : end;
  }
#endif
  for (; end - p >= 2; ++p) {
    const auto first = static_cast<unsigned char>(p[0]);
    if (pairs.starts_a_pair(first) && pairs.holds(first, static_cast<unsigned char>(p[1]))) {
      return p;
    }
  }
  return end;
}

}  // namespace gaugelens::scan
