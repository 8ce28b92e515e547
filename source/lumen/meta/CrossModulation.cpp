#include <algorithm>
#include <cassert>
#include <cmath>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/Resources.h"
#include "lumen/meta/CrossModulation.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/WideLanes.h"

// Eight-lane vectors pass between the always-inlined steps below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumen
{
namespace
{
using namespace simd;

// One cross-modulation algorithm on a vector of samples (four or eight
// lanes, the same operations per lane): m the modulator, c the carrier, p the
// timbre parameter (0..1). Written as explicit vector operations, with
// selects for the conditionals and table reads as pair loads, so that the
// kernels stay straight vector code.
template <XmodAlgorithm algorithm> struct Xmod;

template <> struct Xmod<ALGORITHM_XFADE>
{
    template <typename V> LUMEN_STEP static V Process (V m, V c, V p)
    {
        // Both 257-entry curves read linearly at p * 256 (p is within 0..1).
        // The segment index is taken from x shrunk by one part in 2^24, so
        // p = 1 reads the last segment at f = 1 instead of past the end; at
        // other whole positions this picks the segment below at f = 1, which
        // is the same value.
        const V x = p * 256.0f;
        const IntOf<V> j = TruncateV<V> (x * 0.99999994f);
        const V f = x - ToFloatV<V> (j);
        V in_0, in_1, out_0, out_1;
        GatherPairsV<V> (lut_xfade_in, j, in_0, in_1);
        GatherPairsV<V> (lut_xfade_out, j, out_0, out_1);
        return m * (in_0 + f * (in_1 - in_0)) + c * (out_0 + f * (out_1 - out_0));
    }
};

template <> struct Xmod<ALGORITHM_FOLD>
{
    template <typename V> LUMEN_STEP static V Process (V m, V c, V p)
    {
        // 892.3747 maps the sum of two full-scale inputs at the top of the
        // timbre range onto the half-width of the folding curve.
        V x = (p + 0.02f) * (m + c + m * c * 0.25f) * 892.3747f;
        // Hot inputs (driven amplifiers, converter overshoot) would run off
        // the curve: clamped symmetrically (a NaN lands on an end).
        constexpr float kLimit = 2047.999f;
        x = MaxV<V> (x, SplatV<V> (-kLimit));
        x = MinV<V> (x, SplatV<V> (kLimit));
        const IntOf<V> j = TruncateV<V> (x);
        const V f = x - ToFloatV<V> (j);
        V y0, y1;
        GatherPairsV<V> (lut_bipolar_fold + 2048, j, y0, y1);
        return -0.8f * (y0 + f * (y1 - y0));
    }
};

template <> struct Xmod<ALGORITHM_ANALOG_RING_MODULATION>
{
    // Conduction of one diode: quadratic above its 0.667 threshold, odd.
    // With u = |v| - 0.667, the law 0.04324766 (u + |u|)^2 is
    // (4 * 0.04324766) max (u, 0)^2 to the bit (the factors of two are
    // exact); the magnitude, never negative, takes the sign of v.
    template <typename V> LUMEN_STEP static V Diode (V v)
    {
        typedef IntOf<V> I;
        const V u = MaxV<V> (AbsV<V> (v) - 0.667f, V{});
        const V d = (4.0f * 0.04324766f) * u * u;
        const I sign = I{} + INT32_MIN;
        return reinterpret_cast<V> (reinterpret_cast<I> (d) | (reinterpret_cast<I> (v) & sign));
    }

    template <typename V> LUMEN_STEP static V Process (V m, V c, V p)
    {
        const V s = (4.0f + 24.0f * p) * (Diode<V> (m + 2.0f * c) + Diode<V> (m - 2.0f * c));
        // SoftLimitUnclamped, lane by lane.
        return s * (27.0f + s * s) / (27.0f + 9.0f * s * s);
    }
};

template <> struct Xmod<ALGORITHM_DIGITAL_RING_MODULATION>
{
    template <typename V> LUMEN_STEP static V Process (V m, V c, V p)
    {
        const V y = (1.0f + 8.0f * p) * 4.0f * m * c;
        return y / (1.0f + AbsV<V> (y));
    }
};

template <> struct Xmod<ALGORITHM_XOR>
{
    template <typename V> LUMEN_STEP static V Process (V m, V c, V p)
    {
        // 1 / 32768 is exact: the same as dividing.
        const V x =
            ToFloatV<V> (QuantiseV<V> (m * 32768.0f) ^ QuantiseV<V> (c * 32768.0f)) * (1.0f / 32768.0f);
        const V s = 0.7f * (m + c);
        return s + p * (x - s);
    }
};

template <> struct Xmod<ALGORITHM_COMPARATOR>
{
    template <typename V> LUMEN_STEP static V Process (V m, V c, V p)
    {
        typedef IntOf<V> I;
        const V abs_m = AbsV<V> (m);
        const V abs_c = AbsV<V> (c);
        const I m_larger = abs_m > abs_c;
        const V k0 = MinV<V> (m, c);                       // the lower of the two
        const V k1 = SelectV<V> (c > 0.05f, c, m);         // the carrier gates
        const V k2 = SelectV<V> (m_larger, m, c);          // the louder of the two
        const V k3 = SelectV<V> (m_larger, abs_m, -abs_c); // signed magnitude
        // p stays within 0..1, so j is 0, 1 or 2; the selects saturate at the
        // ends rather than index out of the four shapes.
        const V y = 2.995f * p;
        const V j = ToFloatV<V> (TruncateV<V> (y));
        const V f = y - j;
        const I first = j < 1.0f, second = j < 2.0f;
        const V a = SelectV<V> (first, k0, SelectV<V> (second, k1, k2));
        const V b = SelectV<V> (first, k1, SelectV<V> (second, k2, k3));
        return a + f * (b - a);
    }
};

template <> struct Xmod<ALGORITHM_NOP>
{
    template <typename V> LUMEN_STEP static V Process (V m, V, V) { return m; }
};

// An algorithm with its timbre held over the block (the knob at rest): by
// default just the parameter; the crossfade reads its two gains once instead
// of gathering them from the tables on every sample. Same values either way.
template <typename V, XmodAlgorithm algorithm> struct Held
{
    LUMEN_STEP explicit Held (float p) : p_ (SplatV<V> (p)) {}
    LUMEN_STEP V operator() (V m, V c) const { return Xmod<algorithm>::template Process<V> (m, c, p_); }
    V p_;
};

template <typename V> struct Held<V, ALGORITHM_XFADE>
{
    LUMEN_STEP explicit Held (float p)
        : gain_m_ (Xmod<ALGORITHM_XFADE>::Process<V> (SplatV<V> (1.0f), SplatV<V> (0.0f), SplatV<V> (p))),
          gain_c_ (Xmod<ALGORITHM_XFADE>::Process<V> (SplatV<V> (0.0f), SplatV<V> (1.0f), SplatV<V> (p)))
    {
    }
    LUMEN_STEP V operator() (V m, V c) const { return m * gain_m_ + c * gain_c_; }
    V gain_m_;
    V gain_c_;
};

// The kernels of one pass, given the sample index n of each lane:
// a + balance (b - a) with both ramps from the index.
template <typename V, XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2> struct Ramped
{
    float balance_start, balance_step, parameter_start, parameter_step;
    LUMEN_STEP V operator() (V n, V m, V c) const
    {
        const V balance = balance_start + n * balance_step;
        const V p = parameter_start + n * parameter_step;
        const V a = Xmod<algorithm_1>::template Process<V> (m, c, p);
        const V b = Xmod<algorithm_2>::template Process<V> (m, c, p);
        return a + balance * (b - a);
    }
};

// The same with the timbre held. Used for the pair that starts with the
// crossfade only: the others gain nothing from it.
template <typename V, XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2> struct RampedHeld
{
    LUMEN_STEP RampedHeld (float start, float step, float p)
        : balance_start (start), balance_step (step), kernel_1 (p), kernel_2 (p)
    {
    }
    float balance_start, balance_step;
    Held<V, algorithm_1> kernel_1;
    Held<V, algorithm_2> kernel_2;
    LUMEN_STEP V operator() (V n, V m, V c) const
    {
        const V balance = balance_start + n * balance_step;
        const V a = kernel_1 (m, c);
        const V b = kernel_2 (m, c);
        return a + balance * (b - a);
    }
};

// The balance held at 0 over the block (a knob resting on the first
// algorithm of a pair, as the default does): a + 0 (b - a) is a for the
// finite values every kernel gives on finite inputs, so the second algorithm
// is not run at all.
template <typename V, XmodAlgorithm algorithm> struct FirstOnly
{
    float parameter_start, parameter_step;
    LUMEN_STEP V operator() (V n, V m, V c) const
    {
        return Xmod<algorithm>::template Process<V> (m, c, parameter_start + n * parameter_step);
    }
};

template <typename V, XmodAlgorithm algorithm> struct FirstOnlyHeld
{
    Held<V, algorithm> kernel;
    LUMEN_STEP V operator() (V, V m, V c) const { return kernel (m, c); }
};

// A pass over at most a block, a vector of samples at a time, the kernel
// given each lane's sample index. Each vector is read before it is written,
// so out may be in_2. A count that is not a multiple of the lanes ends with
// one padded vector.
template <typename V, typename Kernel>
LUMEN_STEP void RunLanes (const Kernel& kernel, int32_t first, int32_t count, const float* in_1,
                          const float* in_2, float* out)
{
    constexpr auto kLanes = static_cast<int32_t> (kLanesOf<V>);
    const V lane_index = LaneIndexV<V>();
    const int32_t whole = count - count % kLanes;
    for (int32_t i = 0; i < whole; i += kLanes)
    {
        const auto k = static_cast<size_t> (i);
        const V n = lane_index + static_cast<float> (first + i);
        StoreV (out + k, kernel (n, LoadV<V> (in_1 + k), LoadV<V> (in_2 + k)));
    }
    if (whole < count)
    {
        V m = {}, c = {};
        for (int32_t i = whole; i < count; ++i)
        {
            m[i - whole] = in_1[i];
            c[i - whole] = in_2[i];
        }
        const V n = lane_index + static_cast<float> (first + whole);
        const V y = kernel (n, m, c);
        for (int32_t i = whole; i < count; ++i)
            out[i] = y[i - whole];
    }
}

// One pass, its kernels chosen once for the block, not per sample.
template <typename V, XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
LUMEN_STEP void Pass (float balance_start, float balance_step, float parameter_start, float parameter_step,
                      int32_t first, int32_t count, const float* in_1, const float* in_2, float* out)
{
    if (balance_start == 0.0f && balance_step == 0.0f)
    {
        if (parameter_step == 0.0f)
            RunLanes<V> (FirstOnlyHeld<V, algorithm_1>{ Held<V, algorithm_1> (parameter_start) }, first,
                         count, in_1, in_2, out);
        else
            RunLanes<V> (FirstOnly<V, algorithm_1>{ parameter_start, parameter_step }, first, count, in_1,
                         in_2, out);
        return;
    }
    if constexpr (algorithm_1 == ALGORITHM_XFADE)
    {
        if (parameter_step == 0.0f)
        {
            RunLanes<V> (
                RampedHeld<V, algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start), first,
                count, in_1, in_2, out);
            return;
        }
    }
    RunLanes<V> (
        Ramped<V, algorithm_1, algorithm_2>{ balance_start, balance_step, parameter_start, parameter_step },
        first, count, in_1, in_2, out);
}

template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
void PassInFours (float balance_start, float balance_step, float parameter_start, float parameter_step,
                  int32_t first, int32_t count, const float* in_1, const float* in_2, float* out)
{
    Pass<Float4, algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start, parameter_step,
                                            first, count, in_1, in_2, out);
}

#if LUMEN_WIDE
template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
LUMEN_WIDE_TARGET void PassInEights (float balance_start, float balance_step, float parameter_start,
                                     float parameter_step, int32_t first, int32_t count, const float* in_1,
                                     const float* in_2, float* out)
{
    Pass<Float8, algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start, parameter_step,
                                            first, count, in_1, in_2, out);
}
#endif
} // namespace

template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
void CrossModulate (float balance_start, float balance_end, float parameter_start, float parameter_end,
                    const float* in_1, const float* in_2, float* out, size_t size)
{
    // Lengths are multiples of 3 (the oversampled block is 360); one straight
    // loop covers them, in passes of at most one block.
    assert (size % 3 == 0);
    // The parameter ramp stays inside the table range of every kernel.
    parameter_start = parameter_start < 0.0f ? 0.0f : parameter_start > 1.0f ? 1.0f : parameter_start;
    parameter_end = parameter_end < 0.0f ? 0.0f : parameter_end > 1.0f ? 1.0f : parameter_end;
    const float scale = 1.0f / static_cast<float> (size);
    const float balance_step = (balance_end - balance_start) * scale;
    const float parameter_step = (parameter_end - parameter_start) * scale;
    const bool wide = WideLanes();
    for (size_t done = 0; done < size; done += kOversampledBlockSize)
    {
        const size_t todo = size - done < kOversampledBlockSize ? size - done : kOversampledBlockSize;
        const auto first = static_cast<int32_t> (done);
        const auto count = static_cast<int32_t> (todo);
#if LUMEN_WIDE
        if (wide)
        {
            PassInEights<algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start,
                                                    parameter_step, first, count, in_1 + done, in_2 + done,
                                                    out + done);
            continue;
        }
#endif
        PassInFours<algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start, parameter_step,
                                               first, count, in_1 + done, in_2 + done, out + done);
    }
    (void)wide;
}

template void CrossModulate<ALGORITHM_XFADE, ALGORITHM_FOLD> (float, float, float, float, const float*,
                                                              const float*, float*, size_t);
template void CrossModulate<ALGORITHM_FOLD, ALGORITHM_ANALOG_RING_MODULATION> (float, float, float, float,
                                                                               const float*, const float*,
                                                                               float*, size_t);
template void CrossModulate<ALGORITHM_ANALOG_RING_MODULATION, ALGORITHM_DIGITAL_RING_MODULATION> (
    float, float, float, float, const float*, const float*, float*, size_t);
template void CrossModulate<ALGORITHM_DIGITAL_RING_MODULATION, ALGORITHM_XOR> (float, float, float, float,
                                                                               const float*, const float*,
                                                                               float*, size_t);
template void CrossModulate<ALGORITHM_XOR, ALGORITHM_COMPARATOR> (float, float, float, float, const float*,
                                                                  const float*, float*, size_t);
template void CrossModulate<ALGORITHM_COMPARATOR, ALGORITHM_NOP> (float, float, float, float, const float*,
                                                                  const float*, float*, size_t);
} // namespace lumen
