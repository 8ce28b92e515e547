#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumen/vector/Float4.h"

// Eight lanes for the kernels that are bound by how many multiplies and adds
// the machine can issue rather than by a chain of dependent steps (the 6x
// converters of meta, the cross-modulation kernels). Where the processor has
// 256-bit vectors (AVX2), those kernels run a second copy of themselves,
// compiled for them, picked once per call: every lane does the same IEEE
// operations in the same order as the four-lane form, so both give the same
// bits. Elsewhere (and in the portable build) only the four-lane form exists.
// Only GCC builds them: Clang refuses a call that passes eight lanes between a
// function compiled for them and an inlined helper that is not, so its builds
// (the sanitizers') keep to four lanes.
#if LUMEN_SSE2 && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
#define LUMEN_WIDE 1
#define LUMEN_WIDE_TARGET __attribute__ ((target ("avx2")))
#else
#define LUMEN_WIDE 0
#define LUMEN_WIDE_TARGET
#endif

// The helpers pass eight-lane vectors by value; they are always inlined, so
// the calling convention that GCC warns about never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumen
{
namespace simd
{
// Whether the wide copies run: the processor has them and nothing turned
// them off. Any thread may ask; it is read once per kernel call.
bool WideLanes();

// Tests turn the wide copies off to hold them to the four-lane form; the
// audio path never calls it.
void SetWideLanesAllowed (bool allowed);

typedef float Float8 __attribute__ ((vector_size (32)));
typedef int32_t Int8 __attribute__ ((vector_size (32)));

// The lane helpers for both widths, so that a kernel is written once as a
// template on its vector type. Only plain vector operations: inlined into a
// wide copy they become its 256-bit instructions.
template <typename V> struct LaneTypes;
template <> struct LaneTypes<Float4>
{
    typedef Int4 Int;
    static constexpr size_t kCount = 4;
};
template <> struct LaneTypes<Float8>
{
    typedef Int8 Int;
    static constexpr size_t kCount = 8;
};
template <typename V> using IntOf = typename LaneTypes<V>::Int;
template <typename V> constexpr size_t kLanesOf = LaneTypes<V>::kCount;

template <typename V> LUMEN_STEP V LoadV (const float* p)
{
    V v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <typename V> LUMEN_STEP void StoreV (float* p, V v)
{
    std::memcpy (p, &v, sizeof (v));
}

template <typename V> LUMEN_STEP V SplatV (float x)
{
    V v;
    for (size_t l = 0; l < kLanesOf<V>; ++l)
        v[l] = x;
    return v;
}

template <typename V> LUMEN_STEP V SelectV (IntOf<V> mask, V a, V b)
{
    typedef IntOf<V> I;
    return reinterpret_cast<V> ((reinterpret_cast<I> (a) & mask) | (reinterpret_cast<I> (b) & ~mask));
}

// Max4 and Min4: a where a is the larger (smaller), else b, so b where a is
// NaN; written as the conditional the compiler turns into the instruction of
// the same law.
template <typename V> LUMEN_STEP V MaxV (V a, V b)
{
    return a > b ? a : b;
}
template <typename V> LUMEN_STEP V MinV (V a, V b)
{
    return a < b ? a : b;
}
template <> LUMEN_STEP Float4 MaxV<Float4> (Float4 a, Float4 b)
{
    return Max4 (a, b);
}
template <> LUMEN_STEP Float4 MinV<Float4> (Float4 a, Float4 b)
{
    return Min4 (a, b);
}

template <typename V> LUMEN_STEP V AbsV (V x)
{
    typedef IntOf<V> I;
    return reinterpret_cast<V> (reinterpret_cast<I> (x) & (I{} + 0x7fffffff));
}

template <typename V> LUMEN_STEP IntOf<V> TruncateV (V x)
{
    return __builtin_convertvector(x, IntOf<V>);
}

template <typename V> LUMEN_STEP V ToFloatV (IntOf<V> x)
{
    return __builtin_convertvector(x, V);
}

// Quantise4: FloatToShort lane by lane, a NaN as 0.
template <typename V> LUMEN_STEP IntOf<V> QuantiseV (V v)
{
    const V clamped = MaxV<V> (MinV<V> (v, SplatV<V> (32767.0f)), SplatV<V> (-32768.0f));
    return TruncateV<V> (clamped) & (v == v);
}

// GatherPairs: table[j] and table[j + 1] for every lane's index.
template <typename V> void GatherPairsV (const float* table, IntOf<V> j, V& lo, V& hi);
template <> LUMEN_STEP void GatherPairsV<Float4> (const float* table, Int4 j, Float4& lo, Float4& hi)
{
    GatherPairs (table, j, lo, hi);
}
template <> LUMEN_STEP void GatherPairsV<Float8> (const float* table, Int8 j, Float8& lo, Float8& hi)
{
    Float4 lo_0, hi_0, lo_1, hi_1;
    GatherPairs (table, __builtin_shufflevector (j, j, 0, 1, 2, 3), lo_0, hi_0);
    GatherPairs (table, __builtin_shufflevector (j, j, 4, 5, 6, 7), lo_1, hi_1);
    lo = __builtin_shufflevector (lo_0, lo_1, 0, 1, 2, 3, 4, 5, 6, 7);
    hi = __builtin_shufflevector (hi_0, hi_1, 0, 1, 2, 3, 4, 5, 6, 7);
}

// 0, 1, 2, ... across the lanes.
template <typename V> LUMEN_STEP V LaneIndexV()
{
    V v;
    for (size_t l = 0; l < kLanesOf<V>; ++l)
        v[l] = static_cast<float> (l);
    return v;
}
} // namespace simd
} // namespace lumen

#pragma GCC diagnostic pop
