#pragma once

// Which system and processor extras this build uses. Each one is an
// optimisation with a plain POSIX or portable C++ path beside it, and the
// GAUGELENS_PORTABLE build option turns all of them off so that those paths
// are built and tested too. Only the platform unit reads these macros.

#if defined(GAUGELENS_PORTABLE)
#define GAUGELENS_HAVE_SSE2 0
#define GAUGELENS_HAVE_AVX2_DISPATCH 0
#define GAUGELENS_HAVE_AVX512_DISPATCH 0
#define GAUGELENS_HAVE_NEON 0
#define GAUGELENS_HAVE_LINUX_MEMORY 0
#define GAUGELENS_HAVE_PIPE_SIZE 0
#define GAUGELENS_HAVE_STRERROR_L 0
#else

#if defined(__SSE2__)
#define GAUGELENS_HAVE_SSE2 1
#else
#define GAUGELENS_HAVE_SSE2 0
#endif

// AVX2 and AVX-512 kernels compiled beside the baseline ones and picked at
// run time, so one binary runs on every x86-64 processor.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define GAUGELENS_HAVE_AVX2_DISPATCH 1
#define GAUGELENS_HAVE_AVX512_DISPATCH 1
#else
#define GAUGELENS_HAVE_AVX2_DISPATCH 0
#define GAUGELENS_HAVE_AVX512_DISPATCH 0
#endif

#if defined(__aarch64__) && defined(__ARM_NEON)
#define GAUGELENS_HAVE_NEON 1
#else
#define GAUGELENS_HAVE_NEON 0
#endif

// mremap, MADV_HUGEPAGE and MADV_POPULATE_WRITE.
#if defined(__linux__)
#define GAUGELENS_HAVE_LINUX_MEMORY 1
#else
#define GAUGELENS_HAVE_LINUX_MEMORY 0
#endif

#if defined(__linux__) && defined(F_SETPIPE_SZ)
#define GAUGELENS_HAVE_PIPE_SIZE 1
#else
#define GAUGELENS_HAVE_PIPE_SIZE 0
#endif

// POSIX 2008, but missing from some C libraries (macOS has it only as an
// extension under another header).
#if defined(__GLIBC__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
#define GAUGELENS_HAVE_STRERROR_L 1
#else
#define GAUGELENS_HAVE_STRERROR_L 0
#endif

#endif

// A region of functions compiled for more instruction sets than the
// build's baseline, such as "avx2": only code called once the processor has
// said it runs them may be defined inside. Headers are included before a
// region, so that nothing of theirs is compiled for the wider set.
#define GAUGELENS_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define GAUGELENS_TARGET_REGION_BEGIN(targets) \
  GAUGELENS_PRAGMA(clang attribute push(__attribute__((target(targets))), apply_to = function))
#define GAUGELENS_TARGET_REGION_END GAUGELENS_PRAGMA(clang attribute pop)
#else
#define GAUGELENS_TARGET_REGION_BEGIN(targets) \
  GAUGELENS_PRAGMA(GCC push_options) GAUGELENS_PRAGMA(GCC target(targets))
#define GAUGELENS_TARGET_REGION_END GAUGELENS_PRAGMA(GCC pop_options)
#endif
