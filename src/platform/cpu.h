#pragma once

// Which of the wider instruction sets this processor runs, with the system
// saving their registers: asked once, when the scan kernels are chosen, of
// an x86-64 processor itself (cpu_x86.cc); no on others (cpu_none.cc).

namespace gaugelens::platform {

/// AVX2.
[[nodiscard]] bool cpu_runs_avx2() noexcept;

/// AVX-512 F, BW, VL and VBMI.
[[nodiscard]] bool cpu_runs_avx512() noexcept;

}  // namespace gaugelens::platform
