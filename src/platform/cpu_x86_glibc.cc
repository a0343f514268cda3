// The x86-64 instruction sets as the C library found them when the process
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

bool cpu_runs_avx2() noexcept {
  return CPU_FEATURE_ACTIVE(AVX2);
}

bool cpu_runs_avx512() noexcept {
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
         CPU_FEATURE_ACTIVE(AVX512VL) && CPU_FEATURE_ACTIVE(AVX512_VBMI);
}

}  // namespace gaugelens::platform
