#pragma once

// The byte kernels of the program, one set per instruction set: the scan
// that reads every byte of a snapshot (scan/lines.h) has a portable form and
// a form for each vector instruction set a build may meet. One choice, made
// once per process from what the processor runs, holds for all of them;
// tests, fuzzers and benchmarks may force another. The short scans within a
// line (scan/simd.h) are not chosen: they use the vectors every processor of
// the build's target has.

#include <cstdint>
#include <span>
#include <string_view>

namespace gaugelens::scan {

/// The instruction sets the kernels are written for.
enum class Kernel : std::uint8_t {
  portable,  ///< plain C++, the reference every other kernel must agree with
  sse2,      ///< 16 bytes at a time, the x86-64 baseline
  avx2,      ///< 32 bytes at a time, on x86-64 processors with AVX2, BMI1, BMI2, POPCNT, LZCNT
  avx512,    ///< 64 bytes at a time, on those that have AVX-512 F, BW, VL and VBMI too
  neon,      ///< 16 bytes at a time, the AArch64 baseline
};

/// A short name for messages and test names: "portable", "sse2", ...
[[nodiscard]] std::string_view kernel_name(Kernel kernel) noexcept;

/// The kernels this build can run on this processor, the portable one first
/// and the fastest last.
[[nodiscard]] std::span<const Kernel> available_kernels() noexcept;

/// The kernel the scans use: the fastest available one unless `use_kernel`
/// chose another.
[[nodiscard]] Kernel chosen_kernel() noexcept;

/// Makes the scans use `kernel` from now on; one that is not available is
/// ignored. For tests, fuzzers and benchmarks that compare the kernels.
void use_kernel(Kernel kernel) noexcept;

}  // namespace gaugelens::scan
