// The processor's instruction sets from the compiler's runtime, on x86-64
// systems whose C library keeps no record of them.
#include "platform/cpu.h"

namespace gaugelens::platform {

bool cpu_runs_avx2() noexcept {
  return __builtin_cpu_supports("avx2") != 0;
}

bool cpu_runs_avx512() noexcept {
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vl") != 0;
}

}  // namespace gaugelens::platform
