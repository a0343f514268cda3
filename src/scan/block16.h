#pragma once

// Sixteen bytes compared at once, with the vector unit every processor of
// the build's target has: SSE2 on x86-64, NEON on AArch64, each in a file of
// its own with the same class. The short scans of scan/simd.h are written
// once over it; where neither exists (and in the portable build)
// GAUGELENS_HAVE_BLOCK16 is 0 and they run a byte at a time.

#include "platform/features.h"

#if GAUGELENS_HAVE_SSE2
#include "scan/block16_sse2.h"
#define GAUGELENS_HAVE_BLOCK16 1
#elif GAUGELENS_HAVE_NEON
#include "scan/block16_neon.h"
#define GAUGELENS_HAVE_BLOCK16 1
#else
#define GAUGELENS_HAVE_BLOCK16 0
#endif
