#pragma once

// The SSE2 vector vocabulary, the x86-64 baseline: what the SSE2 kernel's
// 64-byte blocks (scan/generic/block.h) and the short scans everywhere
// (scan/block16.h) are written over. SSE2 has no byte table lookup, so this
// target checks UTF-8 a sequence at a time.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace gaugelens::scan {

struct Sse2Vectors {
  using Vec = __m128i;
  using Mask = Vec;

  static Vec load(const char* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void store(char* p, Vec v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec splat(unsigned char byte) noexcept { return _mm_set1_epi8(static_cast<char>(byte)); }

  static Mask equal(Vec a, Vec b) noexcept { return _mm_cmpeq_epi8(a, b); }
  // Not at or above `b`, which is being equal to the maximum of the two:
  // SSE2 has no unsigned compare.
  static Mask less(Vec a, Vec b) noexcept {
    return _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(a, b), a), _mm_set1_epi8(-1));
  }
  static Mask high_bits(Vec v) noexcept { return _mm_cmplt_epi8(v, _mm_setzero_si128()); }

  static Vec bit_and(Vec a, Vec b) noexcept { return _mm_and_si128(a, b); }
  static Vec bit_or(Vec a, Vec b) noexcept { return _mm_or_si128(a, b); }
  static Vec bit_not(Vec v) noexcept { return _mm_xor_si128(v, _mm_set1_epi8(-1)); }
  static Vec subtract(Vec a, Vec b) noexcept { return _mm_sub_epi8(a, b); }

  static std::uint64_t bits(Mask m) noexcept {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(m));
  }

  static std::uint64_t sum(Vec counter) noexcept {
    const __m128i sums = _mm_sad_epu8(counter, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums) +
                                      _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
};

}  // namespace gaugelens::scan
