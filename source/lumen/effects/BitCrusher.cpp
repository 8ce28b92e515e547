#include "lumen/effects/BitCrusher.h"

#include <algorithm>
#include <cstring>

#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/WideLanes.h"

// Eight-lane vectors pass between the always-inlined steps below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumen
{
namespace
{
using simd::IntOf;

// Mask (k) for k from 0 up in float: k · 32768 / 37 is never within 0.02 of an
// integer except at k = 0 and k = 37, which clamps anyway, so the truncated
// product equals the integer quotient.
inline int32_t FloatMask (int32_t k)
{
    const auto m = static_cast<int32_t> (static_cast<float> (k) * (32768.0f / 37.0f));
    return m > 32767 ? 32767 : m;
}

// A knob ramp over the block, accumulated in order as c += (end - start) / 60:
// the masks and bit shifts turn a last-bit difference in crush or cross into a
// different sample, so the ramp is not re-associated. While the knob is held
// the ramp is flat: true, and nothing written (every value is start).
bool Ramp (float start, float end, float* ramp)
{
    const float step = (end - start) / static_cast<float> (kBlockSize);
    if (step == 0.0f)
        return true;
    float value = start;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        value += step;
        ramp[i] = value;
    }
    return false;
}

// The knobs of a block as every sample of a vector sees them: a held knob is
// found once (the crush's masks and fraction, the cross's pair of neighbouring
// candidates j, j + 1 and blend g), a moving one per sample from its ramp.
struct HeldCrush
{
    int32_t mask, next_mask;
    float f;
};

inline float CrushAt (float c, int32_t& mask, int32_t& next_mask)
{
    const float u = 37.0f * c * c;
    const auto k = static_cast<int32_t> (u);
    mask = FloatMask (k);
    next_mask = FloatMask (k + 1);
    return u - static_cast<float> (k);
}

template <typename I> LUMEN_STEP I SelectInt (I mask, I a, I b)
{
    return (a & mask) | (b & ~mask);
}

template <typename I> LUMEN_STEP I SplatInt (int32_t x)
{
    return I{} + x;
}

// FloatMask lane by lane.
template <typename V> LUMEN_STEP IntOf<V> FloatMaskV (IntOf<V> k)
{
    typedef IntOf<V> I;
    const I m = simd::TruncateV<V> (simd::ToFloatV<V> (k) * simd::SplatV<V> (32768.0f / 37.0f));
    return SelectInt<I> (m > SplatInt<I> (32767), SplatInt<I> (32767), m);
}

// ShiftLeft lane by lane: eight lanes have a per-lane shift (which would
// only differ from it for counts past 31), four lanes take the five steps.
template <typename V> LUMEN_STEP IntOf<V> ShiftLeftV (IntOf<V> a, IntOf<V> s)
{
    typedef uint32_t U __attribute__ ((vector_size (sizeof (V))));
    U x = reinterpret_cast<U> (a);
    const U n = reinterpret_cast<U> (s);
    if constexpr (simd::kLanesOf<V> == 8)
        return reinterpret_cast<IntOf<V>> (x << n);
    x ^= (x ^ (x << 1)) & (0u - (n & 1u));
    x ^= (x ^ (x << 2)) & (0u - ((n >> 1) & 1u));
    x ^= (x ^ (x << 4)) & (0u - ((n >> 2) & 1u));
    x ^= (x ^ (x << 8)) & (0u - ((n >> 3) & 1u));
    x ^= (x ^ (x << 16)) & (0u - ((n >> 4) & 1u));
    return reinterpret_cast<IntOf<V>> (x);
}

template <int candidate, typename I> LUMEN_STEP I CandidateV (I a, I b)
{
    if constexpr (candidate == 0)
        return a + b;
    else if constexpr (candidate == 1)
        return a | b;
    else if constexpr (candidate == 2)
        return a ^ b;
    else
    {
        typedef float V __attribute__ ((vector_size (sizeof (I))));
        // b >> 12 on a signed lane is arithmetic, as in the scalar form.
        return ShiftLeftV<V> (a, (b >> 12) & SplatInt<I> (31));
    }
}

// CrushAt on a vector of full-scale samples, quantised first.
template <typename V> LUMEN_STEP IntOf<V> CrushLanes (V x, IntOf<V> mask, IntOf<V> next_mask, V f)
{
    const IntOf<V> sample = simd::QuantiseV<V> (x * simd::SplatV<V> (32768.0f));
    const IntOf<V> lower = sample | mask;
    const IntOf<V> upper = sample | next_mask;
    return simd::TruncateV<V> (simd::ToFloatV<V> (lower) + f * simd::ToFloatV<V> (upper - lower));
}

// One vector of the block from sample i: quantise, crush, cross, and the two
// 16-bit halves of every frame. held_cross: the cross knob rests with its
// pair j, j + 1 (j = 3: the shift alone); -1: it moves.
template <typename V> struct HeldLanes
{
    IntOf<V> mask, next_mask;
    V f, g;
};

template <typename V, bool crush_moves, int held_cross>
LUMEN_STEP void CrushCross (size_t i, const HeldLanes<V>& held, const float* crush, const float* cross,
                            const float* carrier, const float* modulator, ShortFrame* output)
{
    typedef IntOf<V> I;
    I mask = held.mask, next_mask = held.next_mask;
    V f = held.f;
    if constexpr (crush_moves)
    {
        const V c = simd::LoadV<V> (crush + i);
        const V u = simd::SplatV<V> (37.0f) * c * c;
        const I k = simd::TruncateV<V> (u);
        mask = FloatMaskV<V> (k);
        next_mask = FloatMaskV<V> (k + SplatInt<I> (1));
        f = u - simd::ToFloatV<V> (k);
    }
    const I a = CrushLanes<V> (simd::LoadV<V> (carrier + i), mask, next_mask, f);
    const I b = CrushLanes<V> (simd::LoadV<V> (modulator + i), mask, next_mask, f);

    V c0, c1, g;
    if constexpr (held_cross >= 0)
    {
        constexpr int next = held_cross < 3 ? held_cross + 1 : 3;
        c0 = simd::ToFloatV<V> (CandidateV<held_cross> (a, b));
        c1 = simd::ToFloatV<V> (CandidateV<next> (a, b));
        g = held.g;
    }
    else
    {
        const V y = simd::SplatV<V> (3.0f) * simd::LoadV<V> (cross + i);
        const I j = simd::TruncateV<V> (y);
        g = y - simd::ToFloatV<V> (j);
        const I k0 = CandidateV<0> (a, b), k1 = CandidateV<1> (a, b), k2 = CandidateV<2> (a, b),
                k3 = CandidateV<3> (a, b);
        const I is_0 = j == SplatInt<I> (0), is_1 = j == SplatInt<I> (1), is_2 = j == SplatInt<I> (2);
        c0 =
            simd::ToFloatV<V> (SelectInt<I> (is_0, k0, SelectInt<I> (is_1, k1, SelectInt<I> (is_2, k2, k3))));
        c1 = simd::ToFloatV<V> (SelectInt<I> (is_0, k1, SelectInt<I> (is_1, k2, k3)));
    }
    const V crossed = (c0 + g * (c1 - c0)) / simd::SplatV<V> (32768.0f) * simd::SplatV<V> (32768.0f);
    // QuantiseFinite's order of operands.
    const V clamped =
        simd::MaxV<V> (simd::MinV<V> (crossed, simd::SplatV<V> (32767.0f)), simd::SplatV<V> (-32768.0f));
    const I main = simd::TruncateV<V> (clamped);
    // The auxiliary is the crushed carrier at half scale: a is a 16-bit value,
    // so a / 32768 · 16384 truncated is a / 2 rounded toward zero. Both halves
    // are 16-bit values: each frame is one 32-bit word, l in the low half.
    typedef uint32_t U __attribute__ ((vector_size (sizeof (V))));
    const U aux = reinterpret_cast<U> (a / SplatInt<I> (2));
    const U frames = (reinterpret_cast<U> (main) & 0xffffu) | (aux << 16);
    std::memcpy (output + i, &frames, sizeof (frames));
}

// The whole block in vectors of V; with eight lanes the last vector starts
// four samples early and computes those again, the same values.
template <typename V, bool crush_moves, int held_cross>
LUMEN_STEP void BlockIn (const HeldCrush& held, float held_g, const float* crush, const float* cross,
                         const float* carrier, const float* modulator, ShortFrame* output)
{
    constexpr size_t kLanes = simd::kLanesOf<V>;
    static_assert (kBlockSize >= kLanes && kBlockSize % 4 == 0, "whole vectors cover the block");
    // Splat once, outside the loop.
    const HeldLanes<V> lanes{ IntOf<V>{} + held.mask, IntOf<V>{} + held.next_mask, V{} + held.f,
                              V{} + held_g };
    for (size_t i = 0; i + kLanes <= kBlockSize; i += kLanes)
        CrushCross<V, crush_moves, held_cross> (i, lanes, crush, cross, carrier, modulator, output);
    if constexpr (kBlockSize % kLanes != 0)
        CrushCross<V, crush_moves, held_cross> (kBlockSize - kLanes, lanes, crush, cross, carrier, modulator,
                                                output);
}

// The pass for the knobs: called, never taken by address, so that every pass
// is inlined into the copy compiled for its lanes.
template <typename V, bool crush_moves>
LUMEN_STEP void ByCross (int held_cross, const HeldCrush& held, float held_g, const float* crush,
                         const float* cross, const float* carrier, const float* modulator, ShortFrame* output)
{
    switch (held_cross)
    {
    case 0:
        BlockIn<V, crush_moves, 0> (held, held_g, crush, cross, carrier, modulator, output);
        break;
    case 1:
        BlockIn<V, crush_moves, 1> (held, held_g, crush, cross, carrier, modulator, output);
        break;
    case 2:
        BlockIn<V, crush_moves, 2> (held, held_g, crush, cross, carrier, modulator, output);
        break;
    case 3:
        BlockIn<V, crush_moves, 3> (held, held_g, crush, cross, carrier, modulator, output);
        break;
    default:
        BlockIn<V, crush_moves, -1> (held, held_g, crush, cross, carrier, modulator, output);
        break;
    }
}

template <typename V>
LUMEN_STEP void Block (bool crush_moves, int held_cross, const HeldCrush& held, float held_g,
                       const float* crush, const float* cross, const float* carrier, const float* modulator,
                       ShortFrame* output)
{
    if (crush_moves)
        ByCross<V, true> (held_cross, held, held_g, crush, cross, carrier, modulator, output);
    else
        ByCross<V, false> (held_cross, held, held_g, crush, cross, carrier, modulator, output);
}

#if LUMEN_WIDE
LUMEN_WIDE_TARGET void BlockWide (bool crush_moves, int held_cross, const HeldCrush& held, float held_g,
                                  const float* crush, const float* cross, const float* carrier,
                                  const float* modulator, ShortFrame* output)
{
    Block<simd::Float8> (crush_moves, held_cross, held, held_g, crush, cross, carrier, modulator, output);
}
#endif
} // namespace

void BitCrusher::Process (float crush_start, float crush_end, float cross_start, float cross_end,
                          const float* carrier, const float* modulator, ShortFrame* output)
{
    float crush[kBlockSize], cross[kBlockSize];
    const bool crush_held = Ramp (crush_start, crush_end, crush);
    const bool cross_held = Ramp (cross_start, cross_end, cross);
    HeldCrush held{ 0, 0, 0.0f };
    if (crush_held)
        held.f = CrushAt (crush_start, held.mask, held.next_mask);
    // cross stays within 0..1, so a held knob's j is 0..3; j = 3 (the knob's
    // top) is the shift alone, as is anything else.
    int held_cross = -1;
    float held_g = 0.0f;
    if (cross_held)
    {
        const float y = 3.0f * cross_start;
        const auto j = static_cast<int32_t> (y);
        held_cross = j == 0 || j == 1 || j == 2 ? j : 3;
        held_g = y - static_cast<float> (j);
    }
#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        BlockWide (!crush_held, held_cross, held, held_g, crush, cross, carrier, modulator, output);
        return;
    }
#endif
    Block<simd::Float4> (!crush_held, held_cross, held, held_g, crush, cross, carrier, modulator, output);
}
} // namespace lumen
