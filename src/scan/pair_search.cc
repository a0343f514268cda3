#include "scan/pair_search.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "platform/features.h"

#if GAUGELENS_HAVE_SSE2
#include <emmintrin.h>
#endif
#if GAUGELENS_HAVE_AVX2_DISPATCH
#include <immintrin.h>
#endif
#if GAUGELENS_HAVE_NEON
#include <arm_neon.h>
#endif

namespace gaugelens::scan {
namespace {

// Every kernel has the same shape: whole blocks while a block and the byte
// after it fit, then the places left tested by one more block moved back to
// end with the text (its places already tested masked off), and the bytes a
// byte at a time only when the whole range is shorter than a block. The
// second byte of a pair is compared in a second load one byte on, so no
// block needs its neighbour.

const char* find_portable(const PairSearch& search, const char* p, const char* end) noexcept {
  const std::size_t count = search.size();
  for (; end - p >= 2; ++p) {
    const auto first = static_cast<unsigned char>(p[0]);
    if (!search.is_first(first)) continue;
    const auto second = static_cast<unsigned char>(p[1]);
    for (std::size_t i = 0; i < count; ++i) {
      if (search.firsts()[i] == first && search.seconds()[i] == second) return p;
    }
  }
  return end;
}

#if GAUGELENS_HAVE_SSE2
template <std::size_t N>
struct Sse2Pairs {
  __m128i first[N];
  __m128i second[N];

  explicit Sse2Pairs(const PairSearch& search) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
      first[i] = _mm_set1_epi8(static_cast<char>(search.firsts()[i]));
      second[i] = _mm_set1_epi8(static_cast<char>(search.seconds()[i]));
    }
  }

  /// Lane i is all ones when a pair starts at q[i]; reads q[0] to q[16].
  [[nodiscard]] __m128i found(const char* q) const noexcept {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    __m128i lanes = _mm_and_si128(_mm_cmpeq_epi8(here, first[0]), _mm_cmpeq_epi8(next, second[0]));
    for (std::size_t i = 1; i < N; ++i) {
      lanes = _mm_or_si128(
          lanes, _mm_and_si128(_mm_cmpeq_epi8(here, first[i]), _mm_cmpeq_epi8(next, second[i])));
    }
    return lanes;
  }
};

template <std::size_t N>
const char* find_sse2_n(const PairSearch& search, const char* p, const char* end) noexcept {
  constexpr std::ptrdiff_t BLOCK = 16;
  const Sse2Pairs<N> pairs(search);
  const char* const start = p;
  // Two blocks a round share one branch.
  for (; end - p > 2 * BLOCK; p += 2 * BLOCK) {
    const __m128i low = pairs.found(p);
    const __m128i high = pairs.found(p + BLOCK);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
      const auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                         static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << BLOCK;
      return p + std::countr_zero(lanes);
    }
  }
  for (; end - p > BLOCK; p += BLOCK) {
    const auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(pairs.found(p)));
    if (lanes != 0) return p + std::countr_zero(lanes);
  }
  if (end - start <= BLOCK) return find_portable(search, p, end);
  const char* const back = end - BLOCK - 1;
  const auto skip = static_cast<unsigned>(p - back);
  const std::uint32_t lanes =
      static_cast<std::uint32_t>(_mm_movemask_epi8(pairs.found(back))) >> skip << skip;
  return lanes != 0 ? back + std::countr_zero(lanes) : end;
}

const char* find_sse2(const PairSearch& search, const char* p, const char* end) noexcept {
  switch (search.size()) {
    case 0:
      return end;
    case 1:
      return find_sse2_n<1>(search, p, end);
    case 2:
      return find_sse2_n<2>(search, p, end);
    case 3:
      return find_sse2_n<3>(search, p, end);
    default:
      return find_sse2_n<4>(search, p, end);
  }
}
#endif

#if GAUGELENS_HAVE_AVX2_DISPATCH
// Compiled for AVX2 whatever the build's baseline; only called once the
// processor has said it runs AVX2.
template <std::size_t N>
struct Avx2Pairs {
  __m256i first[N];
  __m256i second[N];
};

template <std::size_t N>
[[gnu::target("avx2"), gnu::always_inline]] inline void avx2_found(const Avx2Pairs<N>& pairs,
                                                                   const char* q,
                                                                   __m256i& lanes) noexcept {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
  lanes = _mm256_and_si256(_mm256_cmpeq_epi8(here, pairs.first[0]),
                           _mm256_cmpeq_epi8(next, pairs.second[0]));
  for (std::size_t i = 1; i < N; ++i) {
    lanes = _mm256_or_si256(lanes, _mm256_and_si256(_mm256_cmpeq_epi8(here, pairs.first[i]),
                                                    _mm256_cmpeq_epi8(next, pairs.second[i])));
  }
}

template <std::size_t N>
[[gnu::target("avx2")]] const char* find_avx2_n(const PairSearch& search, const char* p,
                                                const char* end) noexcept {
  constexpr std::ptrdiff_t BLOCK = 32;
  Avx2Pairs<N> pairs;
  for (std::size_t i = 0; i < N; ++i) {
    pairs.first[i] = _mm256_set1_epi8(static_cast<char>(search.firsts()[i]));
    pairs.second[i] = _mm256_set1_epi8(static_cast<char>(search.seconds()[i]));
  }
  const char* const start = p;
  __m256i low;
  __m256i high;
  // Two blocks a round share one branch: most of a snapshot holds no pair.
  for (; end - p > 2 * BLOCK; p += 2 * BLOCK) {
    avx2_found(pairs, p, low);
    avx2_found(pairs, p + BLOCK, high);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any) == 0) {
      const std::uint64_t lanes =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << BLOCK;
      return p + std::countr_zero(lanes);
    }
  }
  for (; end - p > BLOCK; p += BLOCK) {
    avx2_found(pairs, p, low);
    const auto lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
    if (lanes != 0) return p + std::countr_zero(lanes);
  }
  if (end - start <= BLOCK) return find_sse2(search, p, end);
  const char* const back = end - BLOCK - 1;
  const auto skip = static_cast<unsigned>(p - back);
  avx2_found(pairs, back, low);
  // A shift by the full width of 32 bits would be undefined; 64 bits hold it.
  const std::uint64_t lanes =
      std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} >> skip << skip;
  return lanes != 0 ? back + std::countr_zero(lanes) : end;
}

const char* find_avx2(const PairSearch& search, const char* p, const char* end) noexcept {
  switch (search.size()) {
    case 0:
      return end;
    case 1:
      return find_avx2_n<1>(search, p, end);
    case 2:
      return find_avx2_n<2>(search, p, end);
    case 3:
      return find_avx2_n<3>(search, p, end);
    default:
      return find_avx2_n<4>(search, p, end);
  }
}
#endif

#if GAUGELENS_HAVE_NEON
template <std::size_t N>
struct NeonPairs {
  uint8x16_t first[N];
  uint8x16_t second[N];

  explicit NeonPairs(const PairSearch& search) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
      first[i] = vdupq_n_u8(search.firsts()[i]);
      second[i] = vdupq_n_u8(search.seconds()[i]);
    }
  }

  /// Four bits per place, all set where a pair starts at q[i]; reads q[0]
  /// to q[16]. NEON has no byte mask move; narrowing each 16-bit lane by
  /// four bits gives one nibble per byte instead.
  [[nodiscard]] std::uint64_t nibbles(const char* q) const noexcept {
    const uint8x16_t here = vld1q_u8(reinterpret_cast<const std::uint8_t*>(q));
    const uint8x16_t next = vld1q_u8(reinterpret_cast<const std::uint8_t*>(q + 1));
    uint8x16_t lanes = vandq_u8(vceqq_u8(here, first[0]), vceqq_u8(next, second[0]));
    for (std::size_t i = 1; i < N; ++i) {
      lanes = vorrq_u8(lanes, vandq_u8(vceqq_u8(here, first[i]), vceqq_u8(next, second[i])));
    }
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
  }
};

template <std::size_t N>
const char* find_neon_n(const PairSearch& search, const char* p, const char* end) noexcept {
  constexpr std::ptrdiff_t BLOCK = 16;
  const NeonPairs<N> pairs(search);
  const char* const start = p;
  for (; end - p > BLOCK; p += BLOCK) {
    if (const std::uint64_t bits = pairs.nibbles(p); bits != 0) {
      return p + std::countr_zero(bits) / 4;
    }
  }
  if (end - start <= BLOCK) return find_portable(search, p, end);
  const char* const back = end - BLOCK - 1;
  const auto skip = static_cast<unsigned>(p - back);
  // skip is at most 16, so the shift is at most the full 64 bits: split it.
  const std::uint64_t bits = pairs.nibbles(back) >> (2 * skip) >> (2 * skip)
                                                                      << (2 * skip) << (2 * skip);
  return bits != 0 ? back + std::countr_zero(bits) / 4 : end;
}

const char* find_neon(const PairSearch& search, const char* p, const char* end) noexcept {
  switch (search.size()) {
    case 0:
      return end;
    case 1:
      return find_neon_n<1>(search, p, end);
    case 2:
      return find_neon_n<2>(search, p, end);
    case 3:
      return find_neon_n<3>(search, p, end);
    default:
      return find_neon_n<4>(search, p, end);
  }
}
#endif

struct KernelList {
  std::array<PairKernel, 4> kernels{};
  std::size_t count = 0;
};

KernelList detect_kernels() noexcept {
  KernelList list;
  list.kernels[list.count++] = PairKernel::portable;
#if GAUGELENS_HAVE_SSE2
  list.kernels[list.count++] = PairKernel::sse2;
#endif
#if GAUGELENS_HAVE_AVX2_DISPATCH
  if (__builtin_cpu_supports("avx2")) list.kernels[list.count++] = PairKernel::avx2;
#endif
#if GAUGELENS_HAVE_NEON
  list.kernels[list.count++] = PairKernel::neon;
#endif
  return list;
}

constexpr int UNCHOSEN = -1;
std::atomic<int> chosen_kernel{UNCHOSEN};

}  // namespace

std::string_view kernel_name(PairKernel kernel) noexcept {
  switch (kernel) {
    case PairKernel::portable:
      return "portable";
    case PairKernel::sse2:
      return "sse2";
    case PairKernel::avx2:
      return "avx2";
    case PairKernel::neon:
      return "neon";
  }
  return "unknown";
}

std::span<const PairKernel> available_pair_kernels() noexcept {
  static const KernelList list = detect_kernels();
  return {list.kernels.data(), list.count};
}

PairKernel chosen_pair_kernel() noexcept {
  const int chosen = chosen_kernel.load(std::memory_order_relaxed);
  if (chosen != UNCHOSEN) return static_cast<PairKernel>(chosen);
  return available_pair_kernels().back();
}

void use_pair_kernel(PairKernel kernel) noexcept {
  chosen_kernel.store(static_cast<int>(kernel), std::memory_order_relaxed);
}

PairSearch::PairSearch(PairKernel kernel) noexcept : find_(find_portable) {
  // A kernel this processor cannot run would end the process with an
  // illegal instruction; the portable one stands in for it.
  const std::span<const PairKernel> available = available_pair_kernels();
  if (std::find(available.begin(), available.end(), kernel) == available.end()) return;
  switch (kernel) {
    case PairKernel::portable:
      break;
    case PairKernel::sse2:
#if GAUGELENS_HAVE_SSE2
      find_ = find_sse2;
#endif
      break;
    case PairKernel::avx2:
#if GAUGELENS_HAVE_AVX2_DISPATCH
      find_ = find_avx2;
#endif
      break;
    case PairKernel::neon:
#if GAUGELENS_HAVE_NEON
      find_ = find_neon;
#endif
      break;
  }
}

bool PairSearch::add(unsigned char first, unsigned char second) noexcept {
  for (std::size_t i = 0; i < count_; ++i) {
    if (firsts_[i] == first && seconds_[i] == second) return true;
  }
  if (count_ == MAX_PAIRS) return false;
  firsts_[count_] = first;
  seconds_[count_] = second;
  ++count_;
  is_first_[first] = true;
  return true;
}

}  // namespace gaugelens::scan
