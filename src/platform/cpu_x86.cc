// The x86-64 instruction sets asked of the processor itself: three CPUIDs
// and the register of enabled state, once. The compiler's own probe (for
// __builtin_cpu_supports) runs at every start and asks for many more leaves,
// each of which a virtual machine answers slowly.
#include <cpuid.h>

#include <cstdint>

#include "platform/cpu.h"

namespace gaugelens::platform {
namespace {

struct Features {
  bool avx2 = false;
  bool avx512 = false;
};

/// The state the system saves for this process (XCR0).
std::uint64_t enabled_state() noexcept {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

Features probe() noexcept {
  Features features;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return features;
  __cpuid(1, eax, ebx, ecx, edx);
  constexpr unsigned OSXSAVE = 1U << 27;
  constexpr unsigned AVX = 1U << 28;
  if ((ecx & (OSXSAVE | AVX)) != (OSXSAVE | AVX)) return features;
  const std::uint64_t state = enabled_state();
  constexpr std::uint64_t VECTOR_STATE = 0x6;         // SSE and AVX registers
  constexpr std::uint64_t AVX512_STATE = 0xE0 | 0x6;  // and the opmask and upper ZMM ones
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned AVX2 = 1U << 5;
  constexpr unsigned AVX512F = 1U << 16;
  constexpr unsigned AVX512BW = 1U << 30;
  constexpr unsigned AVX512VL = 1U << 31;
  constexpr unsigned AVX512VBMI = 1U << 1;  // in ecx
  features.avx2 = (state & VECTOR_STATE) == VECTOR_STATE && (ebx & AVX2) != 0;
  features.avx512 = (state & AVX512_STATE) == AVX512_STATE &&
                    (ebx & (AVX512F | AVX512BW | AVX512VL)) == (AVX512F | AVX512BW | AVX512VL) &&
                    (ecx & AVX512VBMI) != 0;
  return features;
}

const Features& features() noexcept {
  static const Features probed = probe();
  return probed;
}

}  // namespace

bool cpu_runs_avx2() noexcept {
  return features().avx2;
}

bool cpu_runs_avx512() noexcept {
  return features().avx512;
}

}  // namespace gaugelens::platform
