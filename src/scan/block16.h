#pragma once

// Sixteen bytes compared at once, with the vector unit every processor of
// the build's target has: SSE2 on x86-64, NEON on AArch64. Block16 is
// written once over that target's vector vocabulary (scan/vectors_sse2.h,
// scan/vectors_neon.h), the one its 64-byte kernel is written over too, and
// the short scans of scan/simd.h once over Block16. Where neither exists
// (and in the portable build) GAUGELENS_HAVE_BLOCK16 is 0 and they run a
// byte at a time.

#include "platform/features.h"

#if GAUGELENS_HAVE_SSE2
#include "scan/vectors_sse2.h"
#define GAUGELENS_HAVE_BLOCK16 1
#elif GAUGELENS_HAVE_NEON
#include "scan/vectors_neon.h"
#define GAUGELENS_HAVE_BLOCK16 1
#else
#define GAUGELENS_HAVE_BLOCK16 0
#endif

#if GAUGELENS_HAVE_BLOCK16
#include <bit>
#include <cstddef>
#include <cstdint>

namespace gaugelens::scan {

#if GAUGELENS_HAVE_SSE2
using BaselineVectors = Sse2Vectors;
#else
using BaselineVectors = NeonVectors;
#endif

/// The bits a vocabulary's `bits` gives for each byte: one unless it says.
template <class V>
constexpr int bits_per_byte() noexcept {
  if constexpr (requires { V::BITS; }) {
    return V::BITS;
  } else {
    return 1;
  }
}

/// Sixteen bytes, or a comparison's outcome per byte: all ones where it
/// holds.
class Block16 {
  using V = BaselineVectors;

 public:
  static constexpr std::ptrdiff_t SIZE = 16;
  static_assert(sizeof(V::Vec) == SIZE);

  /// The 16 bytes at `p`.
  static Block16 load(const char* p) noexcept { return Block16(V::load(p)); }

  /// Writes the 16 bytes at `p`.
  void store(char* p) const noexcept { V::store(p, bytes_); }

  /// `byte` in every place.
  static Block16 splat(unsigned char byte) noexcept { return Block16(V::splat(byte)); }

  [[nodiscard]] Block16 operator==(Block16 other) const noexcept {
    return Block16(V::equal(bytes_, other.bytes_));
  }

  /// Where the byte is below `bound`, both read as unsigned.
  [[nodiscard]] Block16 below(unsigned char bound) const noexcept {
    return Block16(V::less(bytes_, V::splat(bound)));
  }

  [[nodiscard]] Block16 operator|(Block16 other) const noexcept {
    return Block16(V::bit_or(bytes_, other.bytes_));
  }

  [[nodiscard]] Block16 operator&(Block16 other) const noexcept {
    return Block16(V::bit_and(bytes_, other.bytes_));
  }

  /// Each byte less `other`'s, wrapping around.
  [[nodiscard]] Block16 operator-(Block16 other) const noexcept {
    return Block16(V::subtract(bytes_, other.bytes_));
  }

  [[nodiscard]] Block16 operator~() const noexcept { return Block16(V::bit_not(bytes_)); }

  /// Where a byte's high bit is set.
  [[nodiscard]] Block16 high_bits() const noexcept { return Block16(V::high_bits(bytes_)); }

  /// The places of an outcome as bits, `BITS` per byte from the lowest:
  /// zero when it holds nowhere.
  [[nodiscard]] std::uint64_t bits() const noexcept { return V::bits(bytes_); }

  static constexpr int BITS = bits_per_byte<V>();

  /// The first and the last place in `bits()` (not zero).
  static std::ptrdiff_t first(std::uint64_t bits) noexcept { return std::countr_zero(bits) / BITS; }
  static std::ptrdiff_t last(std::uint64_t bits) noexcept {
    return static_cast<std::ptrdiff_t>(std::bit_width(bits) - 1) / BITS;
  }

 private:
  explicit Block16(V::Vec bytes) noexcept : bytes_(bytes) {}
  V::Vec bytes_;
};

}  // namespace gaugelens::scan
#endif
