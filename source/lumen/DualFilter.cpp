#include "lumen/DualFilter.h"

#include <algorithm>
#include <cmath>

#include "lumen/Modulator.h"
#include "lumen/VectorSelect.h"
#include "lumenkit/Units.h"

namespace lumen
{
namespace
{
// Lowest cutoff of the law, 2.2 · 27.5 Hz, in cycles per engine sample.
constexpr float kFrequencyBase = 2.2f * 27.5f / 96000.0f;
constexpr float kPi = 3.14159265358979f;

enum Response
{
    RESPONSE_LP,
    RESPONSE_LP_DOUBLE, // two steps per sample, the second fed with the first's low-pass
    RESPONSE_HP,
    RESPONSE_HP_PADDED, // high-pass of the input at 0.35, tames the resonant top end
    RESPONSE_BP,
    RESPONSE_NOTCH
};

// One trapezoidal step on local copies of a filter's states, arranged so
// that each sample waits on as few operations as possible: both integrators
// move by multiples of the undamped high-pass v = x - (g + k)·s1 - s2 (the
// high-pass is h·v), s1 by 2gh·v and s2 by 2g·s1 + 2g²h·v. That is the
// update s1 ← g·hp + bp, s2 ← g·bp + lp multiplied out; the outputs keep
// their own form and are computed beside the chain.
struct Svf
{
    float g, k, h, s1, s2;
    float gk, c1, g2, c2; // g + k, 2gh, 2g, 2g²h
    // The double step's second half, fed the first half's low-pass: its v is
    // -(a·s1 + b·v1) in terms of the first half's states and v1, and s2 moves
    // by 4g·s1 + c3·v1 - c2·(a·s1 + b·v1) over both halves.
    float a, b, g4, c3; // 2g + k, g²h + 2gh(g + k), 4g, 2g²h + 4g²h

    explicit Svf (const DualFilter::State& state)
        : g (state.g), k (state.k), h (state.h), s1 (state.s1), s2 (state.s2), gk (g + k), c1 (2.0f * g * h),
          g2 (2.0f * g), c2 (2.0f * g * g * h), a (2.0f * g + k), b (g * g * h + c1 * gk), g4 (4.0f * g),
          c3 (c2 + g2 * c1)
    {
    }

    template <Response response>
    float Run (float x)
    {
        if constexpr (response == RESPONSE_LP_DOUBLE)
        {
            const float v1 = (x - s2) - gk * s1;
            const float minus_v2 = a * s1 + b * v1;
            const float s1_half = s1 + c1 * v1;
            const float s2_half = (s2 + g2 * s1) + c2 * v1;
            const float hp = -(h * minus_v2);
            const float bp = g * hp + s1_half;
            const float lp = g * bp + s2_half;
            s2 = ((s2 + g4 * s1) + c3 * v1) - c2 * minus_v2;
            s1 = s1_half - c1 * minus_v2;
            return lp;
        }
        else
        {
            if constexpr (response == RESPONSE_HP_PADDED)
                x = 0.35f * x;
            const float v = (x - s2) - gk * s1;
            const float hp = h * v;
            const float bp = g * hp + s1;
            const float lp = g * bp + s2;
            s2 = (s2 + g2 * s1) + c2 * v;
            s1 = s1 + c1 * v;
            if constexpr (response == RESPONSE_LP)
                return lp;
            else if constexpr (response == RESPONSE_HP || response == RESPONSE_HP_PADDED)
                return hp;
            else if constexpr (response == RESPONSE_BP)
                return bp;
            else
                return x - k * bp;
        }
    }
};

constexpr Response kLeftResponse[DualFilter::MODE_COUNT] = { RESPONSE_LP_DOUBLE, RESPONSE_LP_DOUBLE, RESPONSE_BP,
                                                              RESPONSE_BP,        RESPONSE_LP,        RESPONSE_HP,
                                                              RESPONSE_BP,        RESPONSE_NOTCH };
constexpr Response kRightResponse[DualFilter::MODE_COUNT] = { RESPONSE_HP_PADDED, RESPONSE_BP, RESPONSE_HP_PADDED,
                                                               RESPONSE_BP,        RESPONSE_LP, RESPONSE_HP,
                                                               RESPONSE_BP,        RESPONSE_NOTCH };
} // namespace

const DualFilter::KernelFn DualFilter::kernel_table_[MODE_COUNT] = {
    &DualFilter::Kernel<0>, &DualFilter::Kernel<1>, &DualFilter::Kernel<2>, &DualFilter::Kernel<3>,
    &DualFilter::Kernel<4>, &DualFilter::Kernel<5>, &DualFilter::Kernel<6>, &DualFilter::Kernel<7>,
};

void DualFilter::Init()
{
    for (State& f : filter_)
        f = State { 0.03142751f, 0.01f, 0.9986998f, 0.0f, 0.0f };
    mode_ = MODE_LP;
    last_output_[0] = 0.0f;
    last_output_[1] = 0.0f;
}

void DualFilter::set_mode (int32_t mode)
{
    mode_ = mode < 0 ? 0 : mode > MODE_NOTCH ? static_cast<int32_t> (MODE_NOTCH) : mode;
}

void DualFilter::SetCoefficients (int filter, float g, float k)
{
    State& f = filter_[filter];
    f.g = g;
    f.k = k;
    f.h = 1.0f / (1.0f + g * k + g * g);
}

float DualFilter::Frequency (float v)
{
    // The pitch table covers -128..127 semitones; the law needs 0..120.
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return kFrequencyBase * lumenkit::SemitonesToRatio (120.0f * v);
}

float DualFilter::Gain (float frequency)
{
    return frequency * (kPi + 11.583945f * frequency * frequency);
}

float DualFilter::Damping (float resonance)
{
    resonance = resonance < 0.0f ? 0.0f : resonance > 1.0f ? 1.0f : resonance;
    const float j = std::exp ((resonance - 0.75f) * 3.0f);
    return 1.0f / ((0.5f * j - 0.05f) * 48.0f + 0.125f);
}

void DualFilter::Process (const float* left, const float* right, float* out_left, float* out_right, size_t size)
{
    (this->*kernel_table_[mode_]) (left, right, out_left, out_right, size);
}

template <int32_t mode>
void DualFilter::Kernel (const float* left, const float* right, float* out_left, float* out_right, size_t size)
{
    constexpr Response left_response = kLeftResponse[mode];
    constexpr Response right_response = kRightResponse[mode];
    // The two channels' chains are independent, so one loop runs them side by
    // side.
    Svf a (filter_[0]);
    Svf b (filter_[1]);
    float l = last_output_[0];
    float r = last_output_[1];
    for (size_t i = 0; i < size; ++i)
    {
        l = a.Run<left_response> (left[i]);
        r = b.Run<right_response> (right[i]);
        out_left[i] = l;
        out_right[i] = r;
    }
    filter_[0].s1 = a.s1;
    filter_[0].s2 = a.s2;
    filter_[1].s1 = b.s1;
    filter_[1].s2 = b.s2;
    last_output_[0] = l;
    last_output_[1] = r;
}

void Modulator::ProcessFilter (const ShortFrame* input, ShortFrame* output)
{
    const Parameters& p = previous_parameters_;
    std::fill (aux_, aux_ + kBlockSize, 0.0f);
    if (dual_filter_)
    {
        ApplyAmplifier (0, parameters_.input_gain[0], 1.0f, input);
        ApplyAmplifier (1, parameters_.input_gain[1], 1.0f, input);
        filter_.SetCoefficients (0, DualFilter::Gain (DualFilter::Frequency (p.knob1)),
                                 DualFilter::Damping (p.knob3));
        filter_.SetCoefficients (1, DualFilter::Gain (DualFilter::Frequency (p.cutoff2)),
                                 DualFilter::Damping (p.knob4));
    }
    else
    {
        ApplyAmplifier (0, parameters_.drive[0], 1.0f, input);
        ApplyAmplifier (1, parameters_.drive[1], 1.0f, input);
        const float g = DualFilter::Gain (DualFilter::Frequency (p.knob1));
        const float k = DualFilter::Damping (p.cutoff2 / 1.5f);
        filter_.SetCoefficients (0, g, k);
        filter_.SetCoefficients (1, g, k);
    }

    const int32_t shape = parameters_.shape < 0 ? 0 : parameters_.shape;
    filter_.set_mode (shape + (dual_filter_ ? 0 : 4));
    filter_.Process (channel_[0], channel_[1], carrier_, aux_, kBlockSize);
    WriteFrames (carrier_, 32768.0f, aux_, 32768.0f, output);
}
} // namespace lumen
