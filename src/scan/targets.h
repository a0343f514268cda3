#pragma once

// Inside the scan module: what each instruction set's file provides. Each
// kernels_for_* function is defined in its own file (target_*.cc), compiled
// with that instruction set enabled where the compiler offers it, and gives
// null where the build or the processor cannot run it.

#include <cstddef>
#include <string_view>

#include "scan/kernel.h"
#include "scan/lines.h"

namespace gaugelens::scan {

/// One instruction set's kernels.
struct KernelTable {
  Kernel kernel;
  LineScan (*scan_lines)(std::string_view text, const LineVisitor* visitor) noexcept;
};

[[nodiscard]] const KernelTable* kernels_for_portable() noexcept;  ///< never null
[[nodiscard]] const KernelTable* kernels_for_sse2() noexcept;
[[nodiscard]] const KernelTable* kernels_for_avx2() noexcept;
[[nodiscard]] const KernelTable* kernels_for_avx512() noexcept;
[[nodiscard]] const KernelTable* kernels_for_neon() noexcept;

/// The kernels in use.
[[nodiscard]] const KernelTable& chosen_kernels() noexcept;

/// The length of the longest prefix of [`p`, `end`) made of whole
/// well-formed UTF-8 sequences, a byte at a time: the reference validator,
/// and the one of the kernels that have no table lookup instruction.
[[nodiscard]] std::size_t valid_utf8_prefix(const unsigned char* p,
                                            const unsigned char* end) noexcept;

}  // namespace gaugelens::scan
