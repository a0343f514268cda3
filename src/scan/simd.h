#pragma once

// Byte scans that the hot loops spend their time in, each with a block-wise
// SSE2 form and a portable form that gives the same answer. Kept inline: they
// run once or more per line of a snapshot.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/features.h"

#if GAUGELENS_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace gaugelens::scan {

/// The first byte from `p` that may not be ASCII, or `end`. Metrics text is
/// almost all ASCII, so it is passed over in blocks.
inline const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) noexcept {
#if GAUGELENS_HAVE_SSE2
  // 64 bytes a round: the OR of four blocks has its top bits clear only when
  // every byte is ASCII.
  while (end - p >= 64) {
    const auto* const block = reinterpret_cast<const __m128i*>(p);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                     _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
    p += 64;
  }
#endif
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080U;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & HIGH_BITS) != 0) break;
    p += 8;
  }
  while (p != end && *p < 0x80)
    ++p;
  return p;
}

/// The first byte from `p` that is `{`, at most 0x20 (space and the control
/// characters) or not ASCII, or `end`: every byte that can end a metric name.
inline const char* find_brace_space_or_non_ascii(const char* p, const char* end) noexcept {
#if GAUGELENS_HAVE_SSE2
  // As signed bytes, those at most 0x20 and the non-ASCII ones are exactly
  // the ones below 0x21, so two compares find every candidate.
  const __m128i brace = _mm_set1_epi8('{');
  const __m128i above_space = _mm_set1_epi8(0x21);
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int lanes = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, brace), _mm_cmplt_epi8(block, above_space)));
    if (lanes != 0) return p + std::countr_zero(static_cast<unsigned>(lanes));
  }
#endif
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '{' || byte <= 0x20 || byte >= 0x80) return p;
  }
  return end;
}

/// The first byte from `p` that debug escaping does not copy as it is, or
/// `end`: a control character, DEL, `"`, `'`, `\\`, or a byte outside
/// ASCII. Label texts are copied between these in runs.
inline const char* find_debug_escaped(const char* p, const char* end) noexcept {
#if GAUGELENS_HAVE_SSE2
  // As signed bytes the controls and the bytes outside ASCII are exactly
  // those below 0x20: one compare for both.
  const __m128i space = _mm_set1_epi8(0x20);
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(block, space), _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                  _mm_cmpeq_epi8(block, _mm_set1_epi8('\''))),
                     _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
    if (const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(found)); lanes != 0) {
      return p + std::countr_zero(lanes);
    }
  }
#endif
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\'' || byte == '\\') return p;
  }
  return end;
}

/// The first byte from `p` that a JSON string cannot hold as it is, or
/// `end`: a control character, `"` or `\\`.
inline const char* find_json_escaped(const char* p, const char* end) noexcept {
#if GAUGELENS_HAVE_SSE2
  // Unsigned "below 0x20" is "equal to its minimum with 0x1F".
  const __m128i last_control = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block),
                                       _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
    if (const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(found)); lanes != 0) {
      return p + std::countr_zero(lanes);
    }
  }
#endif
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte == '"' || byte == '\\') return p;
  }
  return end;
}

/// The first byte from `p` that equals one of `Bytes`, or `end`: the
/// label-set scan jumps from delimiter to delimiter with it.
template <char... Bytes>
inline const char* find_first_of(const char* p, const char* end) noexcept {
#if GAUGELENS_HAVE_SSE2
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i found = _mm_setzero_si128();
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
    if (const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(found)); lanes != 0) {
      return p + std::countr_zero(lanes);
    }
  }
#endif
  for (; p != end; ++p) {
    if (((*p == Bytes) || ...)) return p;
  }
  return end;
}

/// The last byte in [`begin`, `end`) equal to `byte`, or nullptr. Used to
/// find the start of a line from a place inside it, which is seldom far.
inline const char* find_last(const char* begin, const char* end, char byte) noexcept {
#if GAUGELENS_HAVE_SSE2
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; end - begin >= 16; end -= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (lanes != 0) return end - 16 + (std::bit_width(lanes) - 1);
  }
#endif
  while (end != begin) {
    if (*--end == byte) return end;
  }
  return nullptr;
}

/// Up to `MAX_PAIRS` distinct two-byte sequences to look for at once.
class BytePairs {
 public:
  static constexpr std::size_t MAX_PAIRS = 8;

  /// Adds the pair `first`, `second`; false when the set is already full.
  /// A pair added twice is kept once.
  bool add(unsigned char first, unsigned char second) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      if (firsts_[i].bytes[0] == first && seconds_[i].bytes[0] == second) return true;
    }
    if (count_ == MAX_PAIRS) return false;
    firsts_[count_].bytes.fill(first);
    seconds_[count_].bytes.fill(second);
    ++count_;
    is_first_[first] = true;
    return true;
  }

  /// The first place `q` in [`p`, `end` - 1) where a pair starts (both of its
  /// bytes lie before `end`), or `end`.
  [[nodiscard]] const char* find(const char* p, const char* end) const noexcept {
#if GAUGELENS_HAVE_SSE2
    // Each block tests 16 places and reads one byte past them. The places
    // left after the last whole block are tested by one more block moved
    // back to end with the text, its places already tested masked off.
    if (end - p > BLOCK) {
      for (; end - p > BLOCK; p += BLOCK) {
        if (const std::uint32_t lanes = lanes_at(p); lanes != 0) return p + std::countr_zero(lanes);
      }
      const char* const back = end - BLOCK - 1;
      const auto skip = static_cast<unsigned>(p - back);
      const std::uint32_t lanes = lanes_at(back) >> skip << skip;
      return lanes != 0 ? back + std::countr_zero(lanes) : end;
    }
#endif
    for (; end - p >= 2; ++p) {
      if (is_first_[static_cast<unsigned char>(*p)] && matches_at(p)) return p;
    }
    return end;
  }

 private:
  static constexpr std::ptrdiff_t BLOCK = 16;

  /// One byte repeated across a block, for comparing a block at once.
  struct alignas(BLOCK) Splat {
    std::array<unsigned char, BLOCK> bytes;
  };

  [[nodiscard]] bool matches_at(const char* p) const noexcept {
    const auto first = static_cast<unsigned char>(p[0]);
    const auto second = static_cast<unsigned char>(p[1]);
    for (std::size_t i = 0; i < count_; ++i) {
      if (firsts_[i].bytes[0] == first && seconds_[i].bytes[0] == second) return true;
    }
    return false;
  }

#if GAUGELENS_HAVE_SSE2
  /// Bit i is set when a pair starts at block[i]; reads block[0] to block[16].
  [[nodiscard]] std::uint32_t lanes_at(const char* block) const noexcept {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
    __m128i found = _mm_setzero_si128();
    for (std::size_t i = 0; i < count_; ++i) {
      const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(&firsts_[i]));
      const __m128i second = _mm_load_si128(reinterpret_cast<const __m128i*>(&seconds_[i]));
      found = _mm_or_si128(
          found, _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second)));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
  }
#endif

  std::array<Splat, MAX_PAIRS> firsts_{};
  std::array<Splat, MAX_PAIRS> seconds_{};
  std::array<bool, 256> is_first_{};
  std::size_t count_ = 0;
};

}  // namespace gaugelens::scan
