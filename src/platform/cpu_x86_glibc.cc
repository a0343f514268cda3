// The x86-64 extensions as the C library found them when the process
// started, with the system saving their registers: no question to the
// processor, which a virtual machine answers slowly.

// glibc 2.36 spells the return type of the header's functions _Bool, which
// g++ takes in C++ and clang++ does not.
#if defined(__clang__)
#define _Bool bool  // NOLINT(bugprone-reserved-identifier): the header's own name
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif

#include <array>
#include <cstdint>

#include "platform/cpu.h"

namespace gaugelens::platform {

bool cpu_runs(CpuFeatures features) noexcept {
  // In CpuFeature's order.
  const std::array active = {
      CPU_FEATURE_ACTIVE(POPCNT),   CPU_FEATURE_ACTIVE(LZCNT),    CPU_FEATURE_ACTIVE(BMI1),
      CPU_FEATURE_ACTIVE(BMI2),     CPU_FEATURE_ACTIVE(AVX2),     CPU_FEATURE_ACTIVE(AVX512F),
      CPU_FEATURE_ACTIVE(AVX512BW), CPU_FEATURE_ACTIVE(AVX512VL), CPU_FEATURE_ACTIVE(AVX512_VBMI)};
  static_assert(std::tuple_size_v<decltype(active)> == CPU_FEATURE_COUNT);
  for (std::uint8_t i = 0; i < CPU_FEATURE_COUNT; ++i) {
    if (features.has(static_cast<CpuFeature>(i)) && !active[i]) return false;
  }
  return true;
}

}  // namespace gaugelens::platform
