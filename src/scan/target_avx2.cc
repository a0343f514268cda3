// The AVX2 kernels: 32 bytes at a time, with table lookups for UTF-8 and
// for sets of more than four fingerprints. Built into every x86-64 program
// and chosen only when the processor runs all that the region below is
// compiled for.

#include "platform/cpu.h"
#include "platform/features.h"
#include "scan/targets.h"

#if GAUGELENS_HAVE_AVX2_DISPATCH
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/lines.h"
#include "scan/simd.h"

// What the AVX2 kernels are compiled for, and so what a processor must run
// to be given them: the compiler may use any of these anywhere in the region
// (BMI and LZCNT for the bit scans, POPCNT for the counts).
#define GAUGELENS_AVX2_TARGETS "avx2,bmi,bmi2,popcnt,lzcnt"

// Everything from here to the end of the region is compiled for AVX2.
GAUGELENS_TARGET_REGION_BEGIN(GAUGELENS_AVX2_TARGETS)

#include "scan/generic/block.h"
#include "scan/generic/lines.h"

namespace gaugelens::scan {
namespace {

/// The AVX2 vector vocabulary (scan/generic/block.h).
struct Avx2Vectors {
  using Vec = __m256i;
  using Mask = Vec;

  static Vec load(const char* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static Vec splat(unsigned char byte) noexcept {
    return _mm256_set1_epi8(static_cast<char>(byte));
  }
  static Mask equal(Vec a, Vec b) noexcept { return _mm256_cmpeq_epi8(a, b); }
  static Mask high_bits(Vec v) noexcept { return _mm256_cmpgt_epi8(_mm256_setzero_si256(), v); }
  static Vec bit_and(Vec a, Vec b) noexcept { return _mm256_and_si256(a, b); }
  static Vec bit_or(Vec a, Vec b) noexcept { return _mm256_or_si256(a, b); }
  static std::uint64_t bits(Mask m) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
  }
  static std::uint64_t sum(Vec counter) noexcept {
    const __m256i sums = _mm256_sad_epu8(counter, _mm256_setzero_si256());
    return static_cast<std::uint64_t>(
        _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
        _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
  }

  static Vec table(const unsigned char (&bytes)[16]) noexcept {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  static Vec high_nibbles(Vec v) noexcept {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
  }
  static Vec low_nibbles(Vec v) noexcept { return _mm256_and_si256(v, _mm256_set1_epi8(0x0F)); }
  static Vec lookup(Vec table, Vec nibbles) noexcept { return _mm256_shuffle_epi8(table, nibbles); }
  static Vec subtract(Vec a, Vec b) noexcept { return _mm256_sub_epi8(a, b); }
  static Vec subtract_saturated(Vec a, Vec b) noexcept { return _mm256_subs_epu8(a, b); }
  static Vec and3(Vec a, Vec b, Vec c) noexcept {
    return _mm256_and_si256(_mm256_and_si256(a, b), c);
  }
  static Vec high_bit_xor(Vec a, Vec b) noexcept {
    return _mm256_xor_si256(_mm256_and_si256(a, _mm256_set1_epi8(static_cast<char>(0x80))), b);
  }
  static bool any(Vec v) noexcept { return _mm256_testz_si256(v, v) == 0; }
};

LineScan scan_lines_avx2(std::string_view text, const LineVisitor* visitor) noexcept {
  return generic::scan_lines<generic::VectorBlocks<Avx2Vectors>>(text, visitor);
}

}  // namespace
}  // namespace gaugelens::scan

GAUGELENS_TARGET_REGION_END

namespace gaugelens::scan {
namespace {

constexpr KernelTable AVX2{Kernel::avx2, scan_lines_avx2};
constexpr auto AVX2_NEEDS = platform::CpuFeatures::from_targets(GAUGELENS_AVX2_TARGETS);

}  // namespace

const KernelTable* kernels_for_avx2() noexcept {
  return platform::cpu_runs(AVX2_NEEDS) ? &AVX2 : nullptr;
}

}  // namespace gaugelens::scan

#else

namespace gaugelens::scan {

const KernelTable* kernels_for_avx2() noexcept {
  return nullptr;
}

}  // namespace gaugelens::scan

#endif
