// The NEON kernels: 16 bytes at a time, the baseline of every AArch64
// processor, with table lookups for UTF-8 and for sets of more than four
// fingerprints.

#include "platform/features.h"
#include "scan/targets.h"

#if GAUGELENS_HAVE_NEON
#include "scan/generic/block.h"
#include "scan/generic/lines.h"
#include "scan/vectors_neon.h"

namespace gaugelens::scan {
namespace {

// A type of this file's own, so that the kernel is too.
struct NeonBlocks : generic::VectorBlocks<NeonVectors> {};

constexpr KernelTable NEON{Kernel::neon, generic::scan_lines<NeonBlocks>};

}  // namespace

const KernelTable* kernels_for_neon() noexcept {
  return &NEON;
}

}  // namespace gaugelens::scan

#else

namespace gaugelens::scan {

const KernelTable* kernels_for_neon() noexcept {
  return nullptr;
}

}  // namespace gaugelens::scan

#endif
