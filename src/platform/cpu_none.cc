// Builds with no wider kernels to choose from (other processors, other C
// libraries, the portable build): no extension is run.
#include "platform/cpu.h"

namespace gaugelens::platform {

bool cpu_runs(CpuFeatures features) noexcept {
  return features.empty();
}

}  // namespace gaugelens::platform
