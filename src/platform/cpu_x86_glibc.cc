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

#include "platform/cpu.h"

namespace gaugelens::platform {
namespace {

bool active(CpuFeature feature) noexcept {
  switch (feature) {
    case CpuFeature::popcnt:
      return CPU_FEATURE_ACTIVE(POPCNT);
    case CpuFeature::lzcnt:
      return CPU_FEATURE_ACTIVE(LZCNT);
    case CpuFeature::bmi:
      return CPU_FEATURE_ACTIVE(BMI1);
    case CpuFeature::bmi2:
      return CPU_FEATURE_ACTIVE(BMI2);
    case CpuFeature::avx2:
      return CPU_FEATURE_ACTIVE(AVX2);
    case CpuFeature::avx512f:
      return CPU_FEATURE_ACTIVE(AVX512F);
    case CpuFeature::avx512bw:
      return CPU_FEATURE_ACTIVE(AVX512BW);
    case CpuFeature::avx512vl:
      return CPU_FEATURE_ACTIVE(AVX512VL);
    case CpuFeature::avx512vbmi:
      return CPU_FEATURE_ACTIVE(AVX512_VBMI);
  }
  return false;
}

}  // namespace

bool cpu_runs(CpuFeatures features) noexcept {
  for (std::uint8_t i = 0; i < CPU_FEATURE_COUNT; ++i) {
    const auto feature = static_cast<CpuFeature>(i);
    if (features.has(feature) && !active(feature)) return false;
  }
  return true;
}

}  // namespace gaugelens::platform
