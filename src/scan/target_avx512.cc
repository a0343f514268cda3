// The AVX-512 kernels: a whole block of 64 bytes per instruction, compares
// straight into mask registers, byte permutes for the tables of UTF-8 and of
// sets of more than four fingerprints. Built into every x86-64 program and
// chosen only when the processor runs all that the region below is compiled
// for, AVX-512 VBMI included: the first processors with AVX-512 (Skylake-SP,
// Cascade Lake) lack the byte permutes and lower their clock for wide
// instructions, and run the AVX2 kernels.

#include "platform/cpu.h"
#include "platform/features.h"
#include "scan/targets.h"

#if GAUGELENS_HAVE_AVX512_DISPATCH
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/lines.h"
#include "scan/simd.h"

// What the AVX-512 kernels are compiled for, and so what a processor must
// run to be given them: the compiler may use any of these anywhere in the
// region.
#define GAUGELENS_AVX512_TARGETS "avx512f,avx512bw,avx512vl,avx512vbmi,avx2,bmi,bmi2,popcnt,lzcnt"

// Everything from here to the end of the region is compiled for AVX-512.
GAUGELENS_TARGET_REGION_BEGIN(GAUGELENS_AVX512_TARGETS)

#include "scan/generic/block.h"
#include "scan/generic/lines.h"

namespace gaugelens::scan {
namespace {

/// The AVX-512 vector vocabulary (scan/generic/block.h): a compare's
/// outcome is a mask register, a bit a byte.
struct Avx512Vectors {
  using Vec = __m512i;
  using Mask = __mmask64;

  static Vec load(const char* p) noexcept { return _mm512_loadu_si512(p); }
  static Vec splat(unsigned char byte) noexcept {
    return _mm512_set1_epi8(static_cast<char>(byte));
  }
  static Mask equal(Vec a, Vec b) noexcept { return _mm512_cmpeq_epi8_mask(a, b); }
  static Mask high_bits(Vec v) noexcept { return _mm512_movepi8_mask(v); }
  static Vec bit_or(Vec a, Vec b) noexcept { return _mm512_or_si512(a, b); }
  static Mask bit_and(Mask a, Mask b) noexcept { return a & b; }
  static Mask bit_or(Mask a, Mask b) noexcept { return a | b; }
  static std::uint64_t bits(Mask m) noexcept { return m; }
  static Vec count(Vec counter, Mask m) noexcept {
    return _mm512_mask_sub_epi8(counter, m, counter, _mm512_set1_epi8(-1));
  }
  static std::uint64_t sum(Vec counter) noexcept {
    // Stored and added rather than reduced in registers, which GCC 12 warns
    // about; this runs once in a few hundred blocks.
    alignas(64) std::uint64_t sums[8];
    _mm512_store_si512(sums, _mm512_sad_epu8(counter, _mm512_setzero_si512()));
    std::uint64_t total = 0;
    for (const std::uint64_t part : sums)
      total += part;
    return total;
  }

  static Vec table(const unsigned char (&bytes)[16]) noexcept {
    // Copies rather than a broadcast, which GCC 12 warns about.
    unsigned char lanes[64];
    for (std::size_t i = 0; i < 64; ++i)
      lanes[i] = bytes[i % 16];
    return _mm512_loadu_si512(lanes);
  }
  // The byte permute looks at the low six bits of each index and the table
  // repeats every 16 bytes, so bits 4 and 5 choose nothing: no mask is
  // needed to keep a half, and the low half is the byte itself.
  static Vec high_nibbles(Vec v) noexcept { return _mm512_srli_epi16(v, 4); }
  static Vec low_nibbles(Vec v) noexcept { return v; }
  static Vec lookup(Vec table, Vec nibbles) noexcept {
    // The zero-masking form with every lane kept: the plain one passes GCC
    // 12 an undefined vector it then warns about.
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, nibbles, table);
  }
  static Vec subtract_saturated(Vec a, Vec b) noexcept { return _mm512_subs_epu8(a, b); }
  static Vec and3(Vec a, Vec b, Vec c) noexcept {
    constexpr int ALL_THREE = 0x80;
    return _mm512_ternarylogic_epi64(a, b, c, ALL_THREE);
  }
  static Vec high_bit_xor(Vec a, Vec b) noexcept {
    constexpr int FIRST_AND_SECOND_XOR_THIRD = 0x6A;  // (a & b) ^ c
    return _mm512_ternarylogic_epi64(a, _mm512_set1_epi8(static_cast<char>(0x80)), b,
                                     FIRST_AND_SECOND_XOR_THIRD);
  }
  static bool any(Vec v) noexcept { return _mm512_test_epi8_mask(v, v) != 0; }
};

struct Avx512Blocks : generic::VectorBlocks<Avx512Vectors> {
  // The pair compare of its own, the one place where the block's written-
  // once algorithm is slower here: compares into mask registers all run on
  // one port, so the pairs are tested in the vector registers instead. A
  // byte of (here ^ first) | (next ^ second) is zero where the pair starts,
  // the minimum over the pairs keeps a zero for any of them, and one test
  // for zero gives the mask. Measured with four pairs over the 16 MiB
  // standard snapshot on an AVX-512 EPYC: 0.95 to 1.01 ms a pass, against
  // 1.15 to 1.21 ms for the block's compare and/or on mask registers.
  template <std::size_t N>
  static std::uint64_t pairs(const Block& here, const Block& next, const Splats& s) noexcept {
    if constexpr (N > DIRECT_PAIRS) {
      // The lookup of the block's algorithm, with the last AND and the
      // test for zero in one instruction.
      using V = Avx512Vectors;
      const __m512i three = V::and3(V::lookup(s.first_low, V::low_nibbles(here.v[0])),
                                    V::lookup(s.first_high, V::high_nibbles(here.v[0])),
                                    V::lookup(s.second_low, V::low_nibbles(next.v[0])));
      return _mm512_test_epi8_mask(three, V::lookup(s.second_high, V::high_nibbles(next.v[0])));
    } else {
      constexpr int FIRST_OR_SECOND_DIFFERS = 0xF6;  // a | (b ^ c)
      __m512i differs = _mm512_ternarylogic_epi64(_mm512_xor_si512(here.v[0], s.first[0]),
                                                  next.v[0], s.second[0], FIRST_OR_SECOND_DIFFERS);
      for (std::size_t i = 1; i < N; ++i) {
        differs = _mm512_min_epu8(
            differs, _mm512_ternarylogic_epi64(_mm512_xor_si512(here.v[0], s.first[i]), next.v[0],
                                               s.second[i], FIRST_OR_SECOND_DIFFERS));
      }
      return _mm512_testn_epi8_mask(differs, differs);
    }
  }
};

LineScan scan_lines_avx512(std::string_view text, const LineVisitor* visitor) noexcept {
  return generic::scan_lines<Avx512Blocks>(text, visitor);
}

}  // namespace
}  // namespace gaugelens::scan

GAUGELENS_TARGET_REGION_END

namespace gaugelens::scan {
namespace {

constexpr KernelTable AVX512{Kernel::avx512, scan_lines_avx512};
constexpr auto AVX512_NEEDS = platform::CpuFeatures::from_targets(GAUGELENS_AVX512_TARGETS);

}  // namespace

const KernelTable* kernels_for_avx512() noexcept {
  return platform::cpu_runs(AVX512_NEEDS) ? &AVX512 : nullptr;
}

}  // namespace gaugelens::scan

#else

namespace gaugelens::scan {

const KernelTable* kernels_for_avx512() noexcept {
  return nullptr;
}

}  // namespace gaugelens::scan

#endif
