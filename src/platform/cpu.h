#pragma once

// Which of the wider instruction sets this processor runs, with the system
// saving their registers: on x86-64 with glibc as the C library found them
// at start (cpu_x86_glibc.cc); no elsewhere (cpu_none.cc).

namespace gaugelens::platform {

/// AVX2.
[[nodiscard]] bool cpu_runs_avx2() noexcept;

/// AVX-512 F, BW, VL and VBMI.
[[nodiscard]] bool cpu_runs_avx512() noexcept;

}  // namespace gaugelens::platform
