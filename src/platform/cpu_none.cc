// Processors without the x86-64 extensions: none of them is run.
#include "platform/cpu.h"

namespace gaugelens::platform {

bool cpu_runs_avx2() noexcept {
  return false;
}

bool cpu_runs_avx512() noexcept {
  return false;
}

}  // namespace gaugelens::platform
