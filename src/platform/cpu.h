#pragma once

// Which of the wider instruction sets this processor runs, with the system
// saving their registers: asked once, when the scan kernels are chosen. The
// answer comes from the C library's record where it keeps one
// (cpu_glibc.cc), else from the compiler's runtime (cpu_compiler.cc), and is
// no on processors that have none of them (cpu_none.cc).

namespace gaugelens::platform {

/// AVX2.
[[nodiscard]] bool cpu_runs_avx2() noexcept;

/// AVX-512 F, BW and VL.
[[nodiscard]] bool cpu_runs_avx512() noexcept;

}  // namespace gaugelens::platform
