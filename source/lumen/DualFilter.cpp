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

// One trapezoidal step on a filter's states, arranged so that each sample
// waits on as few operations as possible: both integrators move by multiples
// of the undamped high-pass v = x - (g + k)·s1 - s2 (the high-pass is h·v),
// s1 by 2gh·v and s2 by 2g·s1 + 2g²h·v. That is the update s1 ← g·hp + bp,
// s2 ← g·bp + lp multiplied out; the outputs keep their own form.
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

    // The response's input: the padded high-pass hears 0.35 of it.
    template <Response response>
    static float Input (float x)
    {
        return response == RESPONSE_HP_PADDED ? 0.35f * x : x;
    }

    // The output for states p1, p2 before the sample and input x (after Input).
    template <Response response>
    float Output (float p1, float p2, float x) const
    {
        const float v = (x - p2) - gk * p1;
        if constexpr (response == RESPONSE_LP_DOUBLE)
        {
            const float minus_v2 = a * p1 + b * v;
            const float hp = -(h * minus_v2);
            const float bp = g * hp + (p1 + c1 * v);
            return g * bp + ((p2 + g2 * p1) + c2 * v);
        }
        else
        {
            const float hp = h * v;
            const float bp = g * hp + p1;
            if constexpr (response == RESPONSE_LP)
                return g * bp + p2;
            else if constexpr (response == RESPONSE_HP || response == RESPONSE_HP_PADDED)
                return hp;
            else if constexpr (response == RESPONSE_BP)
                return bp;
            else
                return x - k * bp;
        }
    }

    // One sample's move of the states p1, p2 on input x (after Input).
    template <Response response>
    void Advance (float& p1, float& p2, float x) const
    {
        const float v = (x - p2) - gk * p1;
        if constexpr (response == RESPONSE_LP_DOUBLE)
        {
            const float minus_v2 = a * p1 + b * v;
            const float s1_half = p1 + c1 * v;
            p2 = ((p2 + g4 * p1) + c3 * v) - c2 * minus_v2;
            p1 = s1_half - c1 * minus_v2;
        }
        else
        {
            p2 = (p2 + g2 * p1) + c2 * v;
            p1 = p1 + c1 * v;
        }
    }
};

// Two samples per step of the serial chain. One sample moves the states by
// Δs = K·s + e·x (K = F - e·[g + k, 1], from Advance: F the terms in s1
// alone, e those in v), so two move them by Δs = D·s + p·x0 + e·x1 with
// D = K² + 2K and p = K·e + e, all small near DC, so the states keep their
// precision. The input terms are formed over the whole block beforehand and
// the states in between afterwards, so the chain itself waits on a
// multiply and two additions per pair.
struct Ahead
{
    float d11, d12, d21, d22, p1, p2, e1, e2;

    template <Response response>
    static Ahead For (const Svf& f)
    {
        float f11 = 0.0f, f21 = f.g2, e1 = f.c1, e2 = f.c2;
        if constexpr (response == RESPONSE_LP_DOUBLE)
        {
            f11 = -f.c1 * f.a;
            f21 = f.g4 - f.c2 * f.a;
            e1 = f.c1 - f.c1 * f.b;
            e2 = f.c3 - f.c2 * f.b;
        }
        const float k11 = f11 - e1 * f.gk, k12 = -e1, k21 = f21 - e2 * f.gk, k22 = -e2;
        const float trace = k11 + k22 + 2.0f;
        Ahead ahead;
        ahead.d11 = k11 * (k11 + 2.0f) + k12 * k21;
        ahead.d12 = k12 * trace;
        ahead.d21 = k21 * trace;
        ahead.d22 = k22 * (k22 + 2.0f) + k12 * k21;
        ahead.p1 = k11 * e1 + k12 * e2 + e1;
        ahead.p2 = k21 * e1 + k22 * e2 + e2;
        ahead.e1 = e1;
        ahead.e2 = e2;
        return ahead;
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
    const Svf a (filter_[0]);
    const Svf b (filter_[1]);
    const Ahead ahead_a = Ahead::For<left_response> (a);
    const Ahead ahead_b = Ahead::For<right_response> (b);
    float a1 = a.s1, a2 = a.s2, b1 = b.s1, b2 = b.s2;
    float l = last_output_[0];
    float r = last_output_[1];

    constexpr size_t kChunk = 64;
    for (size_t done = 0; done < size; done += kChunk)
    {
        const size_t n = std::min (kChunk, size - done);
        const size_t pairs = n / 2;
        float x[2][kChunk], u[4][kChunk / 2];
        // The states before each sample of both filters.
        float state[4][kChunk];
        for (size_t i = 0; i < n; ++i)
        {
            x[0][i] = Svf::Input<left_response> (left[done + i]);
            x[1][i] = Svf::Input<right_response> (right[done + i]);
        }
        for (size_t m = 0; m < pairs; ++m)
        {
            u[0][m] = ahead_a.p1 * x[0][2 * m] + ahead_a.e1 * x[0][2 * m + 1];
            u[1][m] = ahead_a.p2 * x[0][2 * m] + ahead_a.e2 * x[0][2 * m + 1];
            u[2][m] = ahead_b.p1 * x[1][2 * m] + ahead_b.e1 * x[1][2 * m + 1];
            u[3][m] = ahead_b.p2 * x[1][2 * m] + ahead_b.e2 * x[1][2 * m + 1];
        }
        // The chain: both filters side by side, two samples per step.
        for (size_t m = 0; m < pairs; ++m)
        {
            state[0][2 * m] = a1;
            state[1][2 * m] = a2;
            state[2][2 * m] = b1;
            state[3][2 * m] = b2;
            const float next_a1 = a1 + ((ahead_a.d11 * a1 + ahead_a.d12 * a2) + u[0][m]);
            const float next_a2 = a2 + ((ahead_a.d21 * a1 + ahead_a.d22 * a2) + u[1][m]);
            const float next_b1 = b1 + ((ahead_b.d11 * b1 + ahead_b.d12 * b2) + u[2][m]);
            const float next_b2 = b2 + ((ahead_b.d21 * b1 + ahead_b.d22 * b2) + u[3][m]);
            a1 = next_a1;
            a2 = next_a2;
            b1 = next_b1;
            b2 = next_b2;
        }
        if (n % 2 != 0)
        {
            state[0][n - 1] = a1;
            state[1][n - 1] = a2;
            state[2][n - 1] = b1;
            state[3][n - 1] = b2;
            a.Advance<left_response> (a1, a2, x[0][n - 1]);
            b.Advance<right_response> (b1, b2, x[1][n - 1]);
        }
        // The states between the pairs, one ordinary step after each pair's
        // first sample.
        for (size_t m = 0; m < pairs; ++m)
        {
            float p1 = state[0][2 * m], p2 = state[1][2 * m];
            a.Advance<left_response> (p1, p2, x[0][2 * m]);
            state[0][2 * m + 1] = p1;
            state[1][2 * m + 1] = p2;
            float q1 = state[2][2 * m], q2 = state[3][2 * m];
            b.Advance<right_response> (q1, q2, x[1][2 * m]);
            state[2][2 * m + 1] = q1;
            state[3][2 * m + 1] = q2;
        }
        for (size_t i = 0; i < n; ++i)
        {
            out_left[done + i] = a.Output<left_response> (state[0][i], state[1][i], x[0][i]);
            out_right[done + i] = b.Output<right_response> (state[2][i], state[3][i], x[1][i]);
        }
        l = out_left[done + n - 1];
        r = out_right[done + n - 1];
    }
    filter_[0].s1 = a1;
    filter_[0].s2 = a2;
    filter_[1].s1 = b1;
    filter_[1].s2 = b2;
    last_output_[0] = l;
    last_output_[1] = r;
}

void Modulator::ProcessFilter (const ShortFrame* input, ShortFrame* output)
{
    const Parameters& p = previous_parameters_;
    std::fill (aux_, aux_ + kBlockSize, 0.0f);
    if (dual_filter_)
    {
        ApplyAmplifiers (parameters_.input_gain[0], 1.0f, parameters_.input_gain[1], 1.0f, input);
        filter_.SetCoefficients (0, DualFilter::Gain (DualFilter::Frequency (p.knob1)),
                                 DualFilter::Damping (p.knob3));
        filter_.SetCoefficients (1, DualFilter::Gain (DualFilter::Frequency (p.cutoff2)),
                                 DualFilter::Damping (p.knob4));
    }
    else
    {
        ApplyAmplifiers (parameters_.drive[0], 1.0f, parameters_.drive[1], 1.0f, input);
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
