#pragma once

// Whether the vector layer uses the SSE2 instructions directly. Everywhere else
// (other targets, or a build with LUMEN_PORTABLE defined, which the test command
// compiles to keep that path honest) it falls back on the compiler's generic
// vector operations with the same results lane for lane. Only the headers of
// this folder look at it.
#if defined(__SSE2__) && !defined(LUMEN_PORTABLE)
#define LUMEN_SSE2 1
#include <emmintrin.h>
#else
#define LUMEN_SSE2 0
#endif

// For the named steps of a hand-vectorised kernel: each is inlined into the
// kernel, as if written there, whatever the compiler's size limits say.
#define LUMEN_STEP __attribute__ ((always_inline)) inline
