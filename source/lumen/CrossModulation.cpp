#include <algorithm>
#include <cassert>
#include <cmath>

#include "lumen/Modulator.h"
#include "lumen/Resources.h"
#include "lumen/VectorSelect.h"

namespace lumen
{
namespace
{
// One cross-modulation algorithm: m the modulator sample, c the carrier
// sample, p the timbre parameter (0..1). Written without branches so that the
// kernel loops vectorise; the conditionals below compile to selects.
template <XmodAlgorithm algorithm>
struct Xmod;

template <>
struct Xmod<ALGORITHM_XFADE>
{
    static float Process (float m, float c, float p)
    {
        // Both 257-entry curves read linearly at p * 256 (p is within 0..1).
        // The segment index is taken from x shrunk by one part in 2^24, so
        // p = 1 reads the last segment at f = 1 instead of past the end; at
        // other whole positions this picks the segment below at f = 1, which
        // is the same value. No select, so the loop stays branch-free.
        const float x = p * 256.0f;
        const auto j = static_cast<int32_t> (x * 0.99999994f);
        const float f = x - static_cast<float> (j);
        const float in_0 = lut_xfade_in[j];
        const float in_1 = lut_xfade_in[j + 1];
        const float out_0 = lut_xfade_out[j];
        const float out_1 = lut_xfade_out[j + 1];
        return m * (in_0 + f * (in_1 - in_0)) + c * (out_0 + f * (out_1 - out_0));
    }
};

template <>
struct Xmod<ALGORITHM_FOLD>
{
    static float Process (float m, float c, float p)
    {
        // 892.3747 maps the sum of two full-scale inputs at the top of the
        // timbre range onto the half-width of the folding curve.
        float x = (p + 0.02f) * (m + c + m * c * 0.25f) * 892.3747f;
        // Hot inputs (driven amplifiers, converter overshoot) would run off
        // the curve; one symmetric select keeps the loop branch-free.
        constexpr float kLimit = 2047.999f;
        x = std::fabs (x) > kLimit ? std::copysign (kLimit, x) : x;
        const int32_t j = static_cast<int32_t> (x);
        const float f = x - static_cast<float> (j);
        const float y0 = lut_bipolar_fold[2048 + j];
        const float y1 = lut_bipolar_fold[2049 + j];
        return -0.8f * (y0 + f * (y1 - y0));
    }
};

template <>
struct Xmod<ALGORITHM_ANALOG_RING_MODULATION>
{
    // Conduction of one diode: quadratic above its 0.667 threshold, odd.
    static float Diode (float v)
    {
        float u = std::fabs (v) - 0.667f;
        u = u + std::fabs (u);
        const float d = 0.04324766f * u * u;
        return v > 0.0f ? d : -d;
    }

    static float Process (float m, float c, float p)
    {
        const float s = (4.0f + 24.0f * p) * (Diode (m + 2.0f * c) + Diode (m - 2.0f * c));
        return s * (27.0f + s * s) / (27.0f + 9.0f * s * s);
    }
};

template <>
struct Xmod<ALGORITHM_DIGITAL_RING_MODULATION>
{
    static float Process (float m, float c, float p)
    {
        const float y = (1.0f + 8.0f * p) * 4.0f * m * c;
        return y / (1.0f + std::fabs (y));
    }
};

template <>
struct Xmod<ALGORITHM_XOR>
{
    static int32_t Quantise (float x)
    {
        x *= 32768.0f;
        x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
        return static_cast<int32_t> (x);
    }

    static float Process (float m, float c, float p)
    {
        const float x = static_cast<float> (Quantise (m) ^ Quantise (c)) / 32768.0f;
        const float s = 0.7f * (m + c);
        return s + p * (x - s);
    }
};

template <>
struct Xmod<ALGORITHM_COMPARATOR>
{
    static float Process (float m, float c, float p)
    {
        const float abs_m = std::fabs (m);
        const float abs_c = std::fabs (c);
        const bool m_larger = abs_m > abs_c;
        const float k0 = m < c ? m : c;                // the lower of the two
        const float k1 = c > 0.05f ? c : m;            // the carrier gates
        const float k2 = m_larger ? m : c;             // the louder of the two
        const float k3 = m_larger ? abs_m : -abs_c;    // signed magnitude
        // p stays within 0..1, so j is 0, 1 or 2; the selects saturate at the
        // ends rather than index out of the four shapes.
        const float y = 2.995f * p;
        const float j = static_cast<float> (static_cast<int32_t> (y));
        const float f = y - j;
        const float a = j < 1.0f ? k0 : j < 2.0f ? k1 : k2;
        const float b = j < 1.0f ? k1 : j < 2.0f ? k2 : k3;
        return a + f * (b - a);
    }
};

template <>
struct Xmod<ALGORITHM_NOP>
{
    static float Process (float m, float, float) { return m; }
};
} // namespace

namespace
{
// One pass over at most a block: both algorithms inlined in one straight loop.
// The results go to a local block: out may be in_2, and the compiler cannot
// rule out that it points into the tables the kernels gather from, which
// would keep the loop scalar.
template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
inline void RunXmod (float balance_start, float balance_step, float parameter_start, float parameter_step,
                     int32_t first, int32_t count, const float* in_1, const float* in_2, float* out)
{
    float result[kOversampledBlockSize];
    for (int32_t i = 0; i < count; ++i)
    {
        // A signed index: its conversion to float has a vector instruction.
        const float n = static_cast<float> (first + i);
        const float balance = balance_start + n * balance_step;
        const float p = parameter_start + n * parameter_step;
        const float m = in_1[i];
        const float c = in_2[i];
        const float a = Xmod<algorithm_1>::Process (m, c, p);
        const float b = Xmod<algorithm_2>::Process (m, c, p);
        result[i] = a + balance * (b - a);
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = result[i];
}

// An algorithm with its timbre held over the block (the knob at rest): by
// default just the parameter; the crossfade reads its two gains once instead
// of gathering them from the tables on every sample. Same values either way.
// Used for the pair that starts with the crossfade only: the others gain
// nothing from it.
template <XmodAlgorithm algorithm>
struct Held
{
    explicit Held (float p) : p_ (p) {}
    float operator() (float m, float c) const { return Xmod<algorithm>::Process (m, c, p_); }
    float p_;
};

template <>
struct Held<ALGORITHM_XFADE>
{
    explicit Held (float p)
        : gain_m_ (Xmod<ALGORITHM_XFADE>::Process (1.0f, 0.0f, p)),
          gain_c_ (Xmod<ALGORITHM_XFADE>::Process (0.0f, 1.0f, p))
    {
    }
    float operator() (float m, float c) const { return m * gain_m_ + c * gain_c_; }
    float gain_m_;
    float gain_c_;
};

template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
inline void RunXmodHeld (float balance_start, float balance_step, float p, int32_t first, int32_t count,
                         const float* in_1, const float* in_2, float* out)
{
    const Held<algorithm_1> kernel_1 (p);
    const Held<algorithm_2> kernel_2 (p);
    float result[kOversampledBlockSize];
    for (int32_t i = 0; i < count; ++i)
    {
        const float balance = balance_start + static_cast<float> (first + i) * balance_step;
        const float a = kernel_1 (in_1[i], in_2[i]);
        const float b = kernel_2 (in_1[i], in_2[i]);
        result[i] = a + balance * (b - a);
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = result[i];
}
} // namespace

template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
void Modulator::ProcessXmod (float balance_start, float balance_end, float parameter_start, float parameter_end,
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
                RunXmodHeld<algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start, first, count,
                                                       in_1 + done, in_2 + done, out + done);
                continue;
            }
        }
        RunXmod<algorithm_1, algorithm_2> (balance_start, balance_step, parameter_start, parameter_step, first,
                                           count, in_1 + done, in_2 + done, out + done);
    }
}

template void Modulator::ProcessXmod<ALGORITHM_XFADE, ALGORITHM_FOLD> (float, float, float, float, const float*,
                                                                      const float*, float*, size_t);
template void Modulator::ProcessXmod<ALGORITHM_FOLD, ALGORITHM_ANALOG_RING_MODULATION> (float, float, float, float,
                                                                                       const float*, const float*,
                                                                                       float*, size_t);
template void Modulator::ProcessXmod<ALGORITHM_ANALOG_RING_MODULATION, ALGORITHM_DIGITAL_RING_MODULATION> (
    float, float, float, float, const float*, const float*, float*, size_t);
template void Modulator::ProcessXmod<ALGORITHM_DIGITAL_RING_MODULATION, ALGORITHM_XOR> (float, float, float, float,
                                                                                       const float*, const float*,
                                                                                       float*, size_t);
template void Modulator::ProcessXmod<ALGORITHM_XOR, ALGORITHM_COMPARATOR> (float, float, float, float, const float*,
                                                                          const float*, float*, size_t);
template void Modulator::ProcessXmod<ALGORITHM_COMPARATOR, ALGORITHM_NOP> (float, float, float, float, const float*,
                                                                          const float*, float*, size_t);

Modulator::XmodFn Modulator::xmod_table_[] = {
    &Modulator::ProcessXmod<ALGORITHM_XFADE, ALGORITHM_FOLD>,
    &Modulator::ProcessXmod<ALGORITHM_FOLD, ALGORITHM_ANALOG_RING_MODULATION>,
    &Modulator::ProcessXmod<ALGORITHM_ANALOG_RING_MODULATION, ALGORITHM_DIGITAL_RING_MODULATION>,
    &Modulator::ProcessXmod<ALGORITHM_DIGITAL_RING_MODULATION, ALGORITHM_XOR>,
    &Modulator::ProcessXmod<ALGORITHM_XOR, ALGORITHM_COMPARATOR>,
    &Modulator::ProcessXmod<ALGORITHM_COMPARATOR, ALGORITHM_NOP>,
};

namespace
{
inline float Clamp (float x, float lo, float hi)
{
    return x < lo ? lo : x > hi ? hi : x;
}

// 8 * algorithm selects the pair of kernels and its fraction the balance; the
// cap keeps the top of the range on the last pair.
inline float MorphPosition (float algorithm)
{
    const float x = 8.0f * algorithm;
    return x < 5.999f ? x : 5.999f;
}

// The timbre curve bends from linear toward t^2 as the algorithm rises.
inline float MorphParameter (float algorithm, float timbre)
{
    return timbre * (1.0f + algorithm * (timbre - 1.0f));
}
} // namespace

void Modulator::ProcessMeta (const ShortFrame* input, ShortFrame* output)
{
    // 0 up to 0.675, 1 from 0.725: the hand-over between cross-modulation and vocoder.
    const float v = Clamp ((parameters_.algorithm - 0.7f) * 20.0f + 0.5f, 0.0f, 1.0f);
    const bool internal_carrier = parameters_.shape != 0;

    if (! internal_carrier)
    {
        std::fill (aux_, aux_ + kBlockSize, 0.0f);
        ApplyAmplifiers (parameters_.drive[0], 1.0f - v, parameters_.drive[1], 1.0f - v, input);
    }
    else
    {
        ApplyAmplifier (1, parameters_.drive[1], 1.0f - v, input);
    }
    if (internal_carrier)
        RenderCarrier (v, input);

    // The carrier block becomes the main block once it has been consumed.
    float* main = internal_carrier ? carrier_ : channel_[0];
    const float* modulator = channel_[1];

    if (v < 0.5f)
    {
        src_up_[0].Process (main, oversampled_[1], kBlockSize);
        src_up_[1].Process (modulator, oversampled_[0], kBlockSize);

        const float x = MorphPosition (parameters_.algorithm);
        const float k = std::trunc (x);
        const float balance_end = x - k;
        const float x_previous = MorphPosition (previous_parameters_.algorithm);
        const float k_previous = std::trunc (x_previous);
        // A new pair starts at its own fraction: a ramp from the old pair's
        // balance would sweep through the wrong kernels.
        const float balance_start = k_previous == k ? x_previous - k_previous : balance_end;
        const float parameter_start = MorphParameter (previous_parameters_.algorithm, previous_parameters_.timbre);
        const float parameter_end = MorphParameter (parameters_.algorithm, parameters_.timbre);

        int32_t pair = static_cast<int32_t> (k);
        pair = pair < 0 ? 0 : pair > 5 ? 5 : pair;
        (this->*xmod_table_[pair]) (balance_start, balance_end, parameter_start, parameter_end, oversampled_[0],
                                    oversampled_[1], oversampled_[1], kOversampledBlockSize);

        src_down_.Process (oversampled_[1], main, kOversampledBlockSize);

        if (v > 0.0f)
        {
            const float blend = 2.0f * v;
            for (size_t i = 0; i < kBlockSize; ++i)
                main[i] += blend * (modulator[i] - main[i]);
        }
    }
    else
    {
        vocoder_.Process (parameters_.algorithm, parameters_.timbre, modulator, main, main);
        const float blend = 2.0f * (1.0f - v);
        for (size_t i = 0; i < kBlockSize; ++i)
            main[i] += blend * (modulator[i] - main[i]);
    }

    WriteFrames (main, 32768.0f, aux_, 16384.0f, output);
}
} // namespace lumen
