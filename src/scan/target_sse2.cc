// The SSE2 kernels: 16 bytes at a time, the baseline of every x86-64
// processor. SSE2 has no byte table lookup, so blocks outside ASCII are
// checked as UTF-8 a sequence at a time.

#include "platform/features.h"
#include "scan/targets.h"

#if GAUGELENS_HAVE_SSE2
#include <emmintrin.h>

#include <cstdint>

#include "scan/generic/lines.h"

namespace gaugelens::scan {
namespace {

struct Sse2 {
  // Always four pairs: a set of fewer repeats its first pair, which finds
  // nothing more and spares a branch per pair.
  struct Splats {
    __m128i first[Fingerprints::MAX_PAIRS];
    __m128i second[Fingerprints::MAX_PAIRS];
  };

  static Splats splat(const Fingerprints& pairs) noexcept {
    Splats splats{};
    for (std::size_t i = 0; i < Fingerprints::MAX_PAIRS; ++i) {
      const std::size_t k = i < pairs.size() ? i : 0;
      splats.first[i] = _mm_set1_epi8(static_cast<char>(pairs.first(k)));
      splats.second[i] = _mm_set1_epi8(static_cast<char>(pairs.second(k)));
    }
    return splats;
  }

  struct Block {
    __m128i v[4];
  };

  static __m128i load16(const char* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }

  static Block load(const char* p) noexcept {
    return {{load16(p), load16(p + 16), load16(p + 32), load16(p + 48)}};
  }

  static std::uint64_t bits(__m128i a, __m128i b, __m128i c, __m128i d) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(a))) |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(b))) << 16 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(c))) << 32 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(d))) << 48;
  }

  static std::uint64_t line_feeds(const Block& b) noexcept {
    const __m128i feed = _mm_set1_epi8('\n');
    return bits(_mm_cmpeq_epi8(b.v[0], feed), _mm_cmpeq_epi8(b.v[1], feed),
                _mm_cmpeq_epi8(b.v[2], feed), _mm_cmpeq_epi8(b.v[3], feed));
  }

  static bool ascii(const Block& b) noexcept {
    const __m128i any = _mm_or_si128(_mm_or_si128(b.v[0], b.v[1]), _mm_or_si128(b.v[2], b.v[3]));
    return _mm_movemask_epi8(any) == 0;
  }

  using Counter = __m128i;
  static constexpr std::size_t COUNTER_BLOCKS = 63;  // four a lane a block at most
  static Counter counter_zero() noexcept { return _mm_setzero_si128(); }
  static Counter count_line_feeds(Counter counter, const Block& b) noexcept {
    const __m128i feed = _mm_set1_epi8('\n');
    for (const __m128i v : b.v)
      counter = _mm_sub_epi8(counter, _mm_cmpeq_epi8(v, feed));
    return counter;
  }
  static std::uint64_t counter_total(Counter counter) noexcept {
    const __m128i sums = _mm_sad_epu8(counter, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums) +
                                      _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }

  template <std::size_t N>
  static __m128i pairs16(__m128i here, __m128i next, const Splats& s) noexcept {
    __m128i found =
        _mm_and_si128(_mm_cmpeq_epi8(here, s.first[0]), _mm_cmpeq_epi8(next, s.second[0]));
    for (std::size_t i = 1; i < N; ++i) {
      found = _mm_or_si128(found, _mm_and_si128(_mm_cmpeq_epi8(here, s.first[i]),
                                                _mm_cmpeq_epi8(next, s.second[i])));
    }
    return found;
  }

  template <std::size_t N>
  static std::uint64_t pairs(const Block& here, const Block& next, const Splats& s) noexcept {
    return bits(pairs16<N>(here.v[0], next.v[0], s), pairs16<N>(here.v[1], next.v[1], s),
                pairs16<N>(here.v[2], next.v[2], s), pairs16<N>(here.v[3], next.v[3], s));
  }

  using Utf8 = generic::ScalarUtf8<Sse2>;
};

constexpr KernelTable SSE2{Kernel::sse2, generic::scan_lines<Sse2>};

}  // namespace

const KernelTable* kernels_for_sse2() noexcept {
  return &SSE2;
}

}  // namespace gaugelens::scan

#else

namespace gaugelens::scan {

const KernelTable* kernels_for_sse2() noexcept {
  return nullptr;
}

}  // namespace gaugelens::scan

#endif
