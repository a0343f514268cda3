#pragma once

// The NEON vector vocabulary, the AArch64 baseline: what the NEON kernel's
// 64-byte blocks (scan/generic/block.h) and the short scans everywhere
// (scan/block16.h) are written over, with table lookups for UTF-8.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace gaugelens::scan {

struct NeonVectors {
  using Vec = uint8x16_t;
  using Mask = Vec;
  static constexpr int BITS = 4;  // bits per byte in `bits`

  static Vec load(const char* p) noexcept {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
  }
  static void store(char* p, Vec v) noexcept { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), v); }
  static Vec splat(unsigned char byte) noexcept { return vdupq_n_u8(byte); }

  static Mask equal(Vec a, Vec b) noexcept { return vceqq_u8(a, b); }
  static Mask less(Vec a, Vec b) noexcept { return vcltq_u8(a, b); }
  static Mask high_bits(Vec v) noexcept { return vcltzq_s8(vreinterpretq_s8_u8(v)); }

  static Vec bit_and(Vec a, Vec b) noexcept { return vandq_u8(a, b); }
  static Vec bit_or(Vec a, Vec b) noexcept { return vorrq_u8(a, b); }
  static Vec bit_not(Vec v) noexcept { return vmvnq_u8(v); }
  static Vec subtract(Vec a, Vec b) noexcept { return vsubq_u8(a, b); }
  static Vec subtract_saturated(Vec a, Vec b) noexcept { return vqsubq_u8(a, b); }
  static bool any(Vec v) noexcept { return vmaxvq_u8(v) != 0; }

  // NEON has no byte mask move; narrowing each 16-bit lane by four bits
  // keeps four bits of each byte, in one instruction.
  static std::uint64_t bits(Mask m) noexcept {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
  }
  // Four compares, 64 bytes, a bit each: each byte keeps its own bit of
  // eight and three pairwise additions gather them, where the four-bit
  // form above would need 256 bits.
  static std::uint64_t bits(const Mask (&m)[4]) noexcept {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t ab = vpaddq_u8(vandq_u8(m[0], weights), vandq_u8(m[1], weights));
    const uint8x16_t cd = vpaddq_u8(vandq_u8(m[2], weights), vandq_u8(m[3], weights));
    const uint8x16_t all = vpaddq_u8(vpaddq_u8(ab, cd), vpaddq_u8(ab, cd));
    return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
  }

  static std::uint64_t sum(Vec counter) noexcept { return vaddlvq_u8(counter); }

  // UTF-8 by table lookups (scan/generic/utf8.h).
  static Vec table(const unsigned char (&bytes)[16]) noexcept { return vld1q_u8(bytes); }
  static Vec high_nibbles(Vec v) noexcept { return vshrq_n_u8(v, 4); }
  static Vec low_nibbles(Vec v) noexcept { return vandq_u8(v, vdupq_n_u8(0x0F)); }
  static Vec lookup(Vec table, Vec nibbles) noexcept { return vqtbl1q_u8(table, nibbles); }
  static Vec and3(Vec a, Vec b, Vec c) noexcept { return vandq_u8(vandq_u8(a, b), c); }
  static Vec high_bit_xor(Vec a, Vec b) noexcept {
    return veorq_u8(vandq_u8(a, vdupq_n_u8(0x80)), b);
  }
};

}  // namespace gaugelens::scan
