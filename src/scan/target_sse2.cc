// The SSE2 kernels: 16 bytes at a time, the baseline of every x86-64
// processor. SSE2 has no byte table lookup, so blocks outside ASCII are
// checked as UTF-8 a sequence at a time, and every fingerprint of a set is
// compared.

#include "platform/features.h"
#include "scan/targets.h"

#if GAUGELENS_HAVE_SSE2
#include "scan/generic/block.h"
#include "scan/generic/lines.h"
#include "scan/vectors_sse2.h"

namespace gaugelens::scan {
namespace {

// A type of this file's own, so that the kernel is too.
struct Sse2Blocks : generic::VectorBlocks<Sse2Vectors> {};

constexpr KernelTable SSE2{Kernel::sse2, generic::scan_lines<Sse2Blocks>};

}  // namespace

const KernelTable* kernels_for_sse2() noexcept {
  return &SSE2;
}

}  // namespace gaugelens::scan

#else

namespace gaugelens::scan {

const KernelTable* kernels_for_sse2() noexcept {
  return nullptr;
}

}  // namespace gaugelens::scan

#endif
