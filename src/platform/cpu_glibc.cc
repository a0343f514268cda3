// The processor's instruction sets from glibc's record, which it filled as
// the process started: no CPUID of our own, and the features it reports
// active are those the kernel saves the registers of.
#include <sys/platform/x86.h>

#include "platform/cpu.h"

namespace gaugelens::platform {

bool cpu_runs_avx2() noexcept {
  return CPU_FEATURE_ACTIVE(AVX2);
}

bool cpu_runs_avx512() noexcept {
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
         CPU_FEATURE_ACTIVE(AVX512VL);
}

}  // namespace gaugelens::platform
