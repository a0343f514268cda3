#pragma once

// Block16 on SSE2, the x86-64 baseline. Included by scan/block16.h only.

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace gaugelens::scan {

/// A comparison's outcome per byte: all ones where it holds.
class Block16 {
 public:
  static constexpr std::ptrdiff_t SIZE = 16;

  /// The 16 bytes at `p`.
  static Block16 load(const char* p) noexcept {
    return Block16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }

  /// Writes the 16 bytes at `p`.
  void store(char* p) const noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes_); }

  /// `byte` in every place.
  static Block16 splat(unsigned char byte) noexcept {
    return Block16(_mm_set1_epi8(static_cast<char>(byte)));
  }

  [[nodiscard]] Block16 operator==(Block16 other) const noexcept {
    return Block16(_mm_cmpeq_epi8(bytes_, other.bytes_));
  }

  /// Where the byte is below `bound`, both read as unsigned.
  [[nodiscard]] Block16 below(unsigned char bound) const noexcept {
    // Below `bound` is "not at or above it", and at or above is "equal to
    // its maximum with `bound`".
    const __m128i at_or_above =
        _mm_cmpeq_epi8(_mm_max_epu8(bytes_, _mm_set1_epi8(static_cast<char>(bound))), bytes_);
    return Block16(_mm_andnot_si128(at_or_above, _mm_set1_epi8(-1)));
  }

  [[nodiscard]] Block16 operator|(Block16 other) const noexcept {
    return Block16(_mm_or_si128(bytes_, other.bytes_));
  }

  [[nodiscard]] Block16 operator&(Block16 other) const noexcept {
    return Block16(_mm_and_si128(bytes_, other.bytes_));
  }

  /// Each byte less `other`'s, wrapping around.
  [[nodiscard]] Block16 operator-(Block16 other) const noexcept {
    return Block16(_mm_sub_epi8(bytes_, other.bytes_));
  }

  [[nodiscard]] Block16 operator~() const noexcept {
    return Block16(_mm_xor_si128(bytes_, _mm_set1_epi8(-1)));
  }

  /// Where a byte's high bit is set.
  [[nodiscard]] Block16 high_bits() const noexcept {
    return Block16(_mm_cmplt_epi8(bytes_, _mm_setzero_si128()));
  }

  /// The places of an outcome as bits, `BITS` per byte from the lowest:
  /// zero when it holds nowhere.
  [[nodiscard]] std::uint64_t bits() const noexcept {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(bytes_));
  }

  static constexpr int BITS = 1;

  /// The first and the last place in `bits()` (not zero).
  static std::ptrdiff_t first(std::uint64_t bits) noexcept { return std::countr_zero(bits) / BITS; }
  static std::ptrdiff_t last(std::uint64_t bits) noexcept {
    return static_cast<std::ptrdiff_t>(std::bit_width(bits) - 1) / BITS;
  }

 private:
  explicit Block16(__m128i bytes) noexcept : bytes_(bytes) {}
  __m128i bytes_;
};

}  // namespace gaugelens::scan
