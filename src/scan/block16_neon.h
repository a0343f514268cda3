#pragma once

// Block16 on NEON, the AArch64 baseline. Included by scan/block16.h only.

#include <arm_neon.h>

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
    return Block16(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)));
  }

  /// Writes the 16 bytes at `p`.
  void store(char* p) const noexcept { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), bytes_); }

  /// `byte` in every place.
  static Block16 splat(unsigned char byte) noexcept { return Block16(vdupq_n_u8(byte)); }

  [[nodiscard]] Block16 operator==(Block16 other) const noexcept {
    return Block16(vceqq_u8(bytes_, other.bytes_));
  }

  /// Where the byte is below `bound`, both read as unsigned.
  [[nodiscard]] Block16 below(unsigned char bound) const noexcept {
    return Block16(vcltq_u8(bytes_, vdupq_n_u8(bound)));
  }

  [[nodiscard]] Block16 operator|(Block16 other) const noexcept {
    return Block16(vorrq_u8(bytes_, other.bytes_));
  }

  [[nodiscard]] Block16 operator&(Block16 other) const noexcept {
    return Block16(vandq_u8(bytes_, other.bytes_));
  }

  /// Each byte less `other`'s, wrapping around.
  [[nodiscard]] Block16 operator-(Block16 other) const noexcept {
    return Block16(vsubq_u8(bytes_, other.bytes_));
  }

  [[nodiscard]] Block16 operator~() const noexcept { return Block16(vmvnq_u8(bytes_)); }

  /// Where a byte's high bit is set.
  [[nodiscard]] Block16 high_bits() const noexcept {
    return Block16(vcltzq_s8(vreinterpretq_s8_u8(bytes_)));
  }

  /// The places of an outcome as bits, `BITS` per byte from the lowest:
  /// zero when it holds nowhere.
  [[nodiscard]] std::uint64_t bits() const noexcept {
    // NEON has no byte mask move; narrowing each 16-bit lane by four bits
    // keeps four bits per byte instead.
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(bytes_), 4)), 0);
  }

  static constexpr int BITS = 4;

  /// The first and the last place in `bits()` (not zero).
  static std::ptrdiff_t first(std::uint64_t bits) noexcept { return std::countr_zero(bits) / BITS; }
  static std::ptrdiff_t last(std::uint64_t bits) noexcept {
    return static_cast<std::ptrdiff_t>(std::bit_width(bits) - 1) / BITS;
  }

 private:
  explicit Block16(uint8x16_t bytes) noexcept : bytes_(bytes) {}
  uint8x16_t bytes_;
};

}  // namespace gaugelens::scan
