#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumen/vector/Target.h"

namespace lumen
{
namespace simd
{
// Four floats as one register, for kernels whose parallelism sits across
// bands, sections or filter banks rather than along the samples, where the
// compiler's own vectoriser does not find it. The compiler's vector types
// keep the kernels portable across targets (SSE2 here, NEON elsewhere) and
// every operation is an ordinary IEEE one, lane by lane.
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int32_t Int4 __attribute__ ((vector_size (16)));

inline Float4 Load4 (const float* p)
{
    Float4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void Store4 (float* p, Float4 v)
{
    std::memcpy (p, &v, sizeof (v));
}

inline Float4 Splat4 (float x)
{
    return Float4{ x, x, x, x };
}

typedef float Float2 __attribute__ ((vector_size (8)));

// count floats from src to dst in increasing order, four at a time: short
// fixed copies inline, and safe where dst is below an overlapping src.
template <size_t count> inline void CopyForward (float* dst, const float* src)
{
    for (size_t i = 0; i + 4 <= count; i += 4)
        Store4 (dst + i, Load4 (src + i));
    for (size_t i = count & ~static_cast<size_t> (3); i < count; ++i)
        dst[i] = src[i];
}

// Two lanes from each of two places, and back.
inline Float4 LoadHalves (const float* lo, const float* hi)
{
    Float2 a, b;
    std::memcpy (&a, lo, sizeof (a));
    std::memcpy (&b, hi, sizeof (b));
    return __builtin_shufflevector (a, b, 0, 1, 2, 3);
}

inline void StoreHalves (float* lo, float* hi, Float4 v)
{
    const Float2 a = __builtin_shufflevector (v, v, 0, 1);
    const Float2 b = __builtin_shufflevector (v, v, 2, 3);
    std::memcpy (lo, &a, sizeof (a));
    std::memcpy (hi, &b, sizeof (b));
}

// The sum of the four lanes.
inline float Sum4 (Float4 v)
{
    const Float4 pairs = v + __builtin_shufflevector (v, v, 2, 3, 0, 1);
    return pairs[0] + pairs[1];
}

// Lanes of a where mask is set, of b elsewhere.
inline Float4 Select4 (Int4 mask, Float4 a, Float4 b)
{
    return reinterpret_cast<Float4> ((reinterpret_cast<Int4> (a) & mask) |
                                     (reinterpret_cast<Int4> (b) & ~mask));
}

inline Float4 Abs4 (Float4 x)
{
    return reinterpret_cast<Float4> (reinterpret_cast<Int4> (x) &
                                     Int4{ 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
}

// The magnitude of x with the sign of y.
inline Float4 CopySign4 (Float4 x, Float4 y)
{
    const Int4 sign = Int4{ INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN };
    return reinterpret_cast<Float4> ((reinterpret_cast<Int4> (x) & ~sign) |
                                     (reinterpret_cast<Int4> (y) & sign));
}

// x truncated toward zero, and back.
inline Int4 TruncateToInt4 (Float4 x)
{
    return __builtin_convertvector(x, Int4);
}
inline Float4 ToFloat4 (Int4 x)
{
    return __builtin_convertvector(x, Float4);
}

// table[j] and table[j + 1] for the four indices: one two-lane load each.
inline void GatherPairs (const float* table, Int4 j, Float4& lo, Float4& hi)
{
    Float2 p0, p1, p2, p3;
    std::memcpy (&p0, table + j[0], sizeof (p0));
    std::memcpy (&p1, table + j[1], sizeof (p1));
    std::memcpy (&p2, table + j[2], sizeof (p2));
    std::memcpy (&p3, table + j[3], sizeof (p3));
    const Float4 a = __builtin_shufflevector (p0, p1, 0, 1, 2, 3);
    const Float4 b = __builtin_shufflevector (p2, p3, 0, 1, 2, 3);
    lo = __builtin_shufflevector (a, b, 0, 2, 4, 6);
    hi = __builtin_shufflevector (a, b, 1, 3, 5, 7);
}

// The larger (smaller) of a and b, lane by lane, one instruction where there
// is one; where a is NaN, b.
#if LUMEN_SSE2
// The instructions themselves: the compiler does not always see them in the
// select against a constant.
inline Float4 Max4 (Float4 a, Float4 b)
{
    return _mm_max_ps (a, b);
}
inline Float4 Min4 (Float4 a, Float4 b)
{
    return _mm_min_ps (a, b);
}
#else
inline Float4 Max4 (Float4 a, Float4 b)
{
    return Select4 (a > b, a, b);
}
inline Float4 Min4 (Float4 a, Float4 b)
{
    return Select4 (a < b, a, b);
}
#endif

// Four correctly rounded square roots: the instruction itself where there is
// one (std::sqrt keeps errno semantics and so stays scalar).
inline Float4 SquareRoot4 (Float4 x)
{
#if LUMEN_SSE2
    return _mm_sqrt_ps (x);
#else
    return Float4{ std::sqrt (x[0]), std::sqrt (x[1]), std::sqrt (x[2]), std::sqrt (x[3]) };
#endif
}

// p[0] and p[1] in the low lanes, zeros above, as one load: built through the
// stack, the vector would stall on store forwarding.
inline Float4 LoadLow2 (const float* p)
{
#if LUMEN_SSE2
    return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
#else
    return Float4{ p[0], p[1], 0.0f, 0.0f };
#endif
}

// {a[2], a[3], b[0], b[1]}.
inline Float4 HighLowPair (Float4 a, Float4 b)
{
#if defined(__clang__)
    return __builtin_shufflevector (a, b, 2, 3, 4, 5);
#else
    return __builtin_shuffle (a, b, Int4{ 2, 3, 4, 5 });
#endif
}

// The lanes in reverse order.
inline Float4 Reverse4 (Float4 v)
{
    return __builtin_shufflevector (v, v, 3, 2, 1, 0);
}

// Lanes moved up by one, x entering lane 0: one step of a wavefront whose
// lanes are consecutive stages of a cascade.
inline Float4 ShiftIn4 (Float4 v, float x)
{
    Float4 r = __builtin_shufflevector (v, v, 0, 0, 1, 2);
    r[0] = x;
    return r;
}
} // namespace simd
} // namespace lumen
