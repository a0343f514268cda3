// The NEON kernels: 16 bytes at a time, the baseline of every AArch64
// processor, with table lookups for UTF-8.

#include "platform/features.h"
#include "scan/targets.h"

#if GAUGELENS_HAVE_NEON
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "scan/generic/lines.h"
#include "scan/generic/utf8.h"

namespace gaugelens::scan {
namespace {

struct NeonVectors {
  using Vec = uint8x16_t;
  static constexpr std::size_t WIDTH = 16;

  static Vec load(const char* p) noexcept {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
  }
  static Vec splat(unsigned char byte) noexcept { return vdupq_n_u8(byte); }
  static Vec table(const unsigned char (&bytes)[16]) noexcept { return vld1q_u8(bytes); }
  static Vec high_nibbles(Vec v) noexcept { return vshrq_n_u8(v, 4); }
  static Vec low_nibbles(Vec v) noexcept { return vandq_u8(v, vdupq_n_u8(0x0F)); }
  static Vec lookup(Vec table, Vec nibbles) noexcept { return vqtbl1q_u8(table, nibbles); }
  static Vec subtract_saturated(Vec a, Vec b) noexcept { return vqsubq_u8(a, b); }
  static Vec bit_or(Vec a, Vec b) noexcept { return vorrq_u8(a, b); }
  static Vec and3(Vec a, Vec b, Vec c) noexcept { return vandq_u8(vandq_u8(a, b), c); }
  static Vec high_bit_xor(Vec a, Vec b) noexcept {
    return veorq_u8(vandq_u8(a, vdupq_n_u8(0x80)), b);
  }
  static bool any(Vec v) noexcept { return vmaxvq_u8(v) != 0; }
};

struct Neon {
  // Always four pairs: a set of fewer repeats its first pair, which finds
  // nothing more and spares a branch per pair.
  struct Splats {
    uint8x16_t first[Fingerprints::MAX_PAIRS];
    uint8x16_t second[Fingerprints::MAX_PAIRS];
  };

  static Splats splat(const Fingerprints& pairs) noexcept {
    Splats splats{};
    for (std::size_t i = 0; i < Fingerprints::MAX_PAIRS; ++i) {
      const std::size_t k = i < pairs.size() ? i : 0;
      splats.first[i] = vdupq_n_u8(pairs.first(k));
      splats.second[i] = vdupq_n_u8(pairs.second(k));
    }
    return splats;
  }

  /// One bit per byte from four vectors of all-ones or all-zeros bytes:
  /// NEON has no byte mask move, so each byte keeps its own bit of eight
  /// and three pairwise additions gather them.
  static std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) noexcept {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
    const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
    const uint8x16_t all = vpaddq_u8(vpaddq_u8(ab, cd), vpaddq_u8(ab, cd));
    return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
  }

  struct Block {
    uint8x16_t v[4];
  };

  static Block load(const char* p) noexcept {
    return {{NeonVectors::load(p), NeonVectors::load(p + 16), NeonVectors::load(p + 32),
             NeonVectors::load(p + 48)}};
  }

  static std::uint64_t line_feeds(const Block& b) noexcept {
    const uint8x16_t feed = vdupq_n_u8('\n');
    return bits(vceqq_u8(b.v[0], feed), vceqq_u8(b.v[1], feed), vceqq_u8(b.v[2], feed),
                vceqq_u8(b.v[3], feed));
  }

  static bool ascii(const Block& b) noexcept {
    return vmaxvq_u8(vorrq_u8(vorrq_u8(b.v[0], b.v[1]), vorrq_u8(b.v[2], b.v[3]))) < 0x80;
  }

  using Counter = uint8x16_t;
  static constexpr std::size_t COUNTER_BLOCKS = 63;  // four a lane a block at most
  static Counter counter_zero() noexcept { return vdupq_n_u8(0); }
  static Counter count_line_feeds(Counter counter, const Block& b) noexcept {
    const uint8x16_t feed = vdupq_n_u8('\n');
    for (const uint8x16_t v : b.v)
      counter = vsubq_u8(counter, vceqq_u8(v, feed));
    return counter;
  }
  static std::uint64_t counter_total(Counter counter) noexcept { return vaddlvq_u8(counter); }

  template <std::size_t N>
  static uint8x16_t pairs16(uint8x16_t here, uint8x16_t next, const Splats& s) noexcept {
    uint8x16_t found = vandq_u8(vceqq_u8(here, s.first[0]), vceqq_u8(next, s.second[0]));
    for (std::size_t i = 1; i < N; ++i) {
      found = vorrq_u8(found, vandq_u8(vceqq_u8(here, s.first[i]), vceqq_u8(next, s.second[i])));
    }
    return found;
  }

  template <std::size_t N>
  static std::uint64_t pairs(const Block& here, const Block& next, const Splats& s) noexcept {
    return bits(pairs16<N>(here.v[0], next.v[0], s), pairs16<N>(here.v[1], next.v[1], s),
                pairs16<N>(here.v[2], next.v[2], s), pairs16<N>(here.v[3], next.v[3], s));
  }

  using Utf8 = generic::LookupUtf8<NeonVectors>;
};

constexpr KernelTable NEON{Kernel::neon, generic::scan_lines<Neon>};

}  // namespace

const KernelTable* kernels_for_neon() noexcept {
  return &NEON;
}

}  // namespace gaugelens::scan

#else

namespace gaugelens::scan {

const KernelTable* kernels_for_neon() noexcept {
  return nullptr;
}

}  // namespace gaugelens::scan

#endif
