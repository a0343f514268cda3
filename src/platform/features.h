#pragma once

// Which system and processor extras this build uses. Each one is an
// optimisation with a plain POSIX or portable C++ path beside it, and the
// GAUGELENS_PORTABLE build option turns all of them off so that those paths
// are built and tested too. This is the one file of the program that reads
// the compiler's and the system's macros, but for platform/cpu_x86_glibc.cc,
// which works around one glibc header for clang. Where a difference fills a
// whole file, the build asks this file which of a pair to compile
// (src/CMakeLists.txt); the SIMD kernels test the macros below in place.

#include <cfloat>

// Whether double arithmetic is carried out in double, so that one operation
// rounds once: FLT_EVAL_METHOD 0, or 1 (only float is widened). x87 keeps
// doubles in 80-bit registers (FLT_EVAL_METHOD 2) and rounds twice. Not an
// extra, so the portable build keeps the answer.
#if FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1
#define GAUGELENS_HAVE_DOUBLE_ARITHMETIC 1
#else
#define GAUGELENS_HAVE_DOUBLE_ARITHMETIC 0
#endif

#if defined(GAUGELENS_PORTABLE)
#define GAUGELENS_HAVE_SSE2 0
#define GAUGELENS_HAVE_AVX2_DISPATCH 0
#define GAUGELENS_HAVE_AVX512_DISPATCH 0
#define GAUGELENS_HAVE_NEON 0
#define GAUGELENS_HAVE_LINUX_MEMORY 0
#define GAUGELENS_HAVE_PIPE_SIZE 0
#define GAUGELENS_HAVE_C_LOCALE_OBJECT 0
#define GAUGELENS_HAVE_GLIBC_CPU_FEATURES 0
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

// mremap, MADV_HUGEPAGE and MADV_POPULATE_WRITE: platform/memory_linux.cc
// instead of platform/memory_posix.cc.
#if defined(__linux__)
#define GAUGELENS_HAVE_LINUX_MEMORY 1
#else
#define GAUGELENS_HAVE_LINUX_MEMORY 0
#endif

// F_SETPIPE_SZ (Linux 2.6.35): platform/stream_linux.cc instead of
// platform/stream_posix.cc.
#if defined(__linux__)
#define GAUGELENS_HAVE_PIPE_SIZE 1
#else
#define GAUGELENS_HAVE_PIPE_SIZE 0
#endif

// A "C" locale object of the program's own (newlocale, with strerror_l and
// strtod_l): platform/c_locale_object.cc instead of
// platform/c_locale_process.cc. POSIX 2008 has the first two, glibc all three.
#if defined(__GLIBC__)
#define GAUGELENS_HAVE_C_LOCALE_OBJECT 1
#else
#define GAUGELENS_HAVE_C_LOCALE_OBJECT 0
#endif

// The instruction sets as the C library found them when the process started
// (<sys/platform/x86.h>, glibc 2.33): platform/cpu_x86_glibc.cc instead of
// platform/cpu_none.cc, which runs no wider kernel. The library has asked
// the processor already; a virtual machine answers each question slowly
// (several microseconds), so the program does not ask again.
#if GAUGELENS_HAVE_AVX2_DISPATCH && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#define GAUGELENS_HAVE_GLIBC_CPU_FEATURES 1
#else
#define GAUGELENS_HAVE_GLIBC_CPU_FEATURES 0
#endif

#endif

// A region of functions compiled for more instruction sets than the
// build's baseline, such as "avx2": only code called once the processor has
// said it runs them may be defined inside. A function, and every
// instantiation of a template, is compiled for the sets of the place where
// it is defined; so the headers a region's file shares with the rest of the
// program are included before the region, and nothing of theirs is
// compiled for the wider sets. Inside it go only headers of templates meant
// for those sets, instantiated there on types of that file's own, so that
// no copy is shared with another file (the kernels of scan/generic/).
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
