// Builds with no wider kernels to choose from (other processors, other C
// libraries, the portable build): none of them is run.
#include "platform/cpu.h"

namespace gaugelens::platform {

bool cpu_runs_avx2() noexcept {
  return false;
}

bool cpu_runs_avx512() noexcept {
  return false;
}

}  // namespace gaugelens::platform
