#include <algorithm>
#include <cassert>
#include <cmath>

#include "lumen/blocks/Resources.h"
#include "lumen/meta/CrossModulation.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/SoftLimit.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/Words.h"

namespace lumen
{
namespace
{
using namespace simd;

// One cross-modulation algorithm on four samples at a time: m the modulator,
// c the carrier, p the timbre parameter (0..1). Written as explicit vector
// operations, with selects for the conditionals and table reads as pair
// loads, so that the kernels stay straight vector code.
template <XmodAlgorithm algorithm> struct Xmod;

template <> struct Xmod<ALGORITHM_XFADE>
{
    static Float4 Process (Float4 m, Float4 c, Float4 p)
    {
        // Both 257-entry curves read linearly at p * 256 (p is within 0..1).
        // The segment index is taken from x shrunk by one part in 2^24, so
        // p = 1 reads the last segment at f = 1 instead of past the end; at
        // other whole positions this picks the segment below at f = 1, which
        // is the same value.
        const Float4 x = p * 256.0f;
        const Int4 j = TruncateToInt4 (x * 0.99999994f);
        const Float4 f = x - ToFloat4 (j);
        Float4 in_0, in_1, out_0, out_1;
        GatherPairs (lut_xfade_in, j, in_0, in_1);
        GatherPairs (lut_xfade_out, j, out_0, out_1);
        return m * (in_0 + f * (in_1 - in_0)) + c * (out_0 + f * (out_1 - out_0));
    }
};

template <> struct Xmod<ALGORITHM_FOLD>
{
    static Float4 Process (Float4 m, Float4 c, Float4 p)
    {
        // 892.3747 maps the sum of two full-scale inputs at the top of the
        // timbre range onto the half-width of the folding curve.
        Float4 x = (p + 0.02f) * (m + c + m * c * 0.25f) * 892.3747f;
        // Hot inputs (driven amplifiers, converter overshoot) would run off
        // the curve: clamped symmetrically (a NaN lands on an end).
        constexpr float kLimit = 2047.999f;
        x = Max4 (x, Splat4 (-kLimit));
        x = Min4 (x, Splat4 (kLimit));
        const Int4 j = TruncateToInt4 (x);
        const Float4 f = x - ToFloat4 (j);
        Float4 y0, y1;
        GatherPairs (lut_bipolar_fold + 2048, j, y0, y1);
        return -0.8f * (y0 + f * (y1 - y0));
    }
};

template <> struct Xmod<ALGORITHM_ANALOG_RING_MODULATION>
{
    // Conduction of one diode: quadratic above its 0.667 threshold, odd.
    // With u = |v| - 0.667, the law 0.04324766 (u + |u|)^2 is
    // (4 * 0.04324766) max (u, 0)^2 to the bit (the factors of two are
    // exact); the magnitude, never negative, takes the sign of v.
    static Float4 Diode (Float4 v)
    {
        const Float4 u = Max4 (Abs4 (v) - 0.667f, Float4{});
        const Float4 d = (4.0f * 0.04324766f) * u * u;
        const Int4 sign = Int4{ INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN };
        return reinterpret_cast<Float4> (reinterpret_cast<Int4> (d) | (reinterpret_cast<Int4> (v) & sign));
    }

    static Float4 Process (Float4 m, Float4 c, Float4 p)
    {
        const Float4 s = (4.0f + 24.0f * p) * (Diode (m + 2.0f * c) + Diode (m - 2.0f * c));
        return SoftLimitUnclamped4 (s);
    }
};

template <> struct Xmod<ALGORITHM_DIGITAL_RING_MODULATION>
{
    static Float4 Process (Float4 m, Float4 c, Float4 p)
    {
        const Float4 y = (1.0f + 8.0f * p) * 4.0f * m * c;
        return y / (1.0f + Abs4 (y));
    }
};

template <> struct Xmod<ALGORITHM_XOR>
{
    static Float4 Process (Float4 m, Float4 c, Float4 p)
    {
        // 1 / 32768 is exact: the same as dividing.
        const Float4 x = ToFloat4 (Quantise4 (m * 32768.0f) ^ Quantise4 (c * 32768.0f)) * (1.0f / 32768.0f);
        const Float4 s = 0.7f * (m + c);
        return s + p * (x - s);
    }
};

template <> struct Xmod<ALGORITHM_COMPARATOR>
{
    static Float4 Process (Float4 m, Float4 c, Float4 p)
    {
        const Float4 abs_m = Abs4 (m);
        const Float4 abs_c = Abs4 (c);
        const Int4 m_larger = abs_m > abs_c;
        const Float4 k0 = Min4 (m, c);                       // the lower of the two
        const Float4 k1 = Select4 (c > 0.05f, c, m);         // the carrier gates
        const Float4 k2 = Select4 (m_larger, m, c);          // the louder of the two
        const Float4 k3 = Select4 (m_larger, abs_m, -abs_c); // signed magnitude
        // p stays within 0..1, so j is 0, 1 or 2; the selects saturate at the
        // ends rather than index out of the four shapes.
        const Float4 y = 2.995f * p;
        const Float4 j = ToFloat4 (TruncateToInt4 (y));
        const Float4 f = y - j;
        const Int4 first = j < 1.0f, second = j < 2.0f;
        const Float4 a = Select4 (first, k0, Select4 (second, k1, k2));
        const Float4 b = Select4 (first, k1, Select4 (second, k2, k3));
        return a + f * (b - a);
    }
};

template <> struct Xmod<ALGORITHM_NOP>
{
    static Float4 Process (Float4 m, Float4, Float4) { return m; }
};

// Sample indices 0..3 of a group of four.
const Float4 kLaneIndex = { 0.0f, 1.0f, 2.0f, 3.0f };

// A pass over at most a block, four samples at a time, with both algorithms
// in one loop body and the balance and parameter ramps from the sample
// index. The results go to a local block first: out may be in_2. A count
// that is not a multiple of four ends with one padded group.
template <typename Kernel>
inline void RunInFours (const Kernel& kernel, int32_t first, int32_t count, const float* in_1,
                        const float* in_2, float* out)
{
    alignas (16) float result[kOversampledBlockSize + 4];
    const int32_t whole = count & ~3;
    for (int32_t i = 0; i < whole; i += 4)
    {
        const auto k = static_cast<size_t> (i);
        const Float4 n = kLaneIndex + static_cast<float> (first + i);
        Store4 (result + k, kernel (n, Load4 (in_1 + k), Load4 (in_2 + k)));
    }
    if (whole < count)
    {
        alignas (16) float m[4] = {}, c[4] = {};
        for (int32_t i = whole; i < count; ++i)
        {
            m[i - whole] = in_1[i];
            c[i - whole] = in_2[i];
        }
        const Float4 n = kLaneIndex + static_cast<float> (first + whole);
        Store4 (result + whole, kernel (n, Load4 (m), Load4 (c)));
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = result[i];
}

template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
inline void RunXmod (float balance_start, float balance_step, float parameter_start, float parameter_step,
                     int32_t first, int32_t count, const float* in_1, const float* in_2, float* out)
{
    const auto kernel = [=] (Float4 n, Float4 m, Float4 c)
    {
        const Float4 balance = balance_start + n * balance_step;
        const Float4 p = parameter_start + n * parameter_step;
        const Float4 a = Xmod<algorithm_1>::Process (m, c, p);
        const Float4 b = Xmod<algorithm_2>::Process (m, c, p);
        return a + balance * (b - a);
    };
    RunInFours (kernel, first, count, in_1, in_2, out);
}

// An algorithm with its timbre held over the block (the knob at rest): by
// default just the parameter; the crossfade reads its two gains once instead
// of gathering them from the tables on every sample. Same values either way.
// Used for the pair that starts with the crossfade only: the others gain
// nothing from it.
template <XmodAlgorithm algorithm> struct Held
{
    explicit Held (float p) : p_ (Splat4 (p)) {}
    Float4 operator() (Float4 m, Float4 c) const { return Xmod<algorithm>::Process (m, c, p_); }
    Float4 p_;
};

template <> struct Held<ALGORITHM_XFADE>
{
    explicit Held (float p)
        : gain_m_ (Xmod<ALGORITHM_XFADE>::Process (Splat4 (1.0f), Splat4 (0.0f), Splat4 (p))),
          gain_c_ (Xmod<ALGORITHM_XFADE>::Process (Splat4 (0.0f), Splat4 (1.0f), Splat4 (p)))
    {
    }
    Float4 operator() (Float4 m, Float4 c) const { return m * gain_m_ + c * gain_c_; }
    Float4 gain_m_;
    Float4 gain_c_;
};

template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
inline void RunXmodHeld (float balance_start, float balance_step, float p, int32_t first, int32_t count,
                         const float* in_1, const float* in_2, float* out)
{
    const Held<algorithm_1> kernel_1 (p);
    const Held<algorithm_2> kernel_2 (p);
    const auto kernel = [=] (Float4 n, Float4 m, Float4 c)
    {
        const Float4 balance = balance_start + n * balance_step;
        const Float4 a = kernel_1 (m, c);
        const Float4 b = kernel_2 (m, c);
        return a + balance * (b - a);
    };
    RunInFours (kernel, first, count, in_1, in_2, out);
}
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
    for (size_t done = 0; done < size; done += kOversampledBlockSize)
    {
        const size_t todo = size - done < kOversampledBlockSize ? size - done : kOversampledBlockSize;
        const auto first = static_cast<int32_t> (done);
        const auto count = static_cast<int32_t> (todo);
        // One choice per block, not per sample; only the crossfade gains by it.
        if constexpr (algorithm_1 == ALGORITHM_XFADE)
        {
            if (parameter_step == 0.0f)
            {
                RunXmodHeld<algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start, first,
                                                       count, in_1 + done, in_2 + done, out + done);
                continue;
            }
        }
        RunXmod<algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start, parameter_step,
                                           first, count, in_1 + done, in_2 + done, out + done);
    }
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
