#include "lumen/Wavefolder.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "lumen/Modulator.h"
#include "lumen/SampleConversion.h"

namespace lumen
{
namespace
{
// Release of the peak envelope per oversampled sample: slow enough that a quiet
// passage after a loud one is shaped as quiet.
constexpr float kEnvelopeRelease = 0.000001f;
// Keeps silence after Init from dividing zero by zero; |s| never exceeds the
// envelope, so any floor far below one LSB leaves the shaping unchanged.
constexpr float kEnvelopeFloor = 1e-12f;

// The knob curve shared with the cross-modulation timbre.
inline float GainCurve (float order, float timbre)
{
    return timbre * (1.0f + order * (timbre - 1.0f));
}
} // namespace

void Wavefolder::Init()
{
    up_.Init();
    down_.Init();
    envelope_ = 0.0f;
    for (float* block : { signal_, x_, t0_, t1_, steps_, blend_, restore_ })
        std::fill (block, block + kOversampledSize, 0.0f);
}

void Wavefolder::Process (float order_start, float order_end, float gain_start, float gain_end,
                          const float* carrier, const float* modulator, float* out)
{
    float sum[kBlockSize];
    for (size_t i = 0; i < kBlockSize; ++i)
        sum[i] = carrier[i] + modulator[i];
    up_.Process (sum, signal_, kBlockSize);

    // Envelope and ramps: the only serial part.
    const float order_step = (order_end - order_start) / static_cast<float> (kOversampledSize);
    const float gain_step = (gain_end - gain_start) / static_cast<float> (kOversampledSize);
    float order = order_start;
    float gain = gain_start;
    float e = envelope_;
    float fewest = 1e9f, most = 0.0f;
    for (size_t i = 0; i < kOversampledSize; ++i)
    {
        order += order_step;
        gain += gain_step;
        const float s = signal_[i];
        const float magnitude = s < 0.0f ? -s : s;
        e = magnitude > e ? magnitude : e + kEnvelopeRelease * (magnitude - e);
        const float level = e > kEnvelopeFloor ? e : kEnvelopeFloor;
        const float inverse = 1.0f / (level * gain);
        x_[i] = gain * gain * s * inverse; // gain · s / level
        restore_[i] = level * level * inverse; // level / gain

        // T(n) and T(n+1) with n + blend = 14 · order, n at least 1.
        const float q = 14.0f * order;
        const float whole = static_cast<float> (static_cast<int32_t> (q)); // ceil without a library call
        const float steps = q > 1.0f ? (whole == q ? whole - 1.0f : whole) : 0.0f;
        steps_[i] = steps;
        blend_[i] = q - steps;
        fewest = std::min (fewest, steps);
        most = std::max (most, steps);
    }
    envelope_ = e;

    // The recurrence T(n+1) = 2x·T(n) - T(n-1) in lockstep over the block; the
    // ramp's few extra steps at one end are masked per sample.
    for (size_t i = 0; i < kOversampledSize; ++i)
    {
        t0_[i] = x_[i];
        t1_[i] = 2.0f * x_[i] * x_[i] - 1.0f;
    }
    float step = 0.0f;
    for (; step < fewest; step += 1.0f)
        for (size_t i = 0; i < kOversampledSize; ++i)
        {
            const float t2 = 2.0f * x_[i] * t1_[i] - t0_[i];
            t0_[i] = t1_[i];
            t1_[i] = t2;
        }
    for (; step < most; step += 1.0f)
        for (size_t i = 0; i < kOversampledSize; ++i)
        {
            const bool active = step < steps_[i];
            const float t2 = 2.0f * x_[i] * t1_[i] - t0_[i];
            t0_[i] = active ? t1_[i] : t0_[i];
            t1_[i] = active ? t2 : t1_[i];
        }
    for (size_t i = 0; i < kOversampledSize; ++i)
        signal_[i] = restore_[i] * (t0_[i] + blend_[i] * (t1_[i] - t0_[i]));

    down_.Process (signal_, out, kOversampledSize);
}

void Modulator::ProcessWavefolder (const ShortFrame* input, ShortFrame* output)
{
    // Rescaled in place, so next block's ramps start from the rescaled values.
    parameters_.algorithm = 0.005f + 0.695f * parameters_.algorithm;
    parameters_.timbre = 0.7f + 0.3f * parameters_.timbre;

    std::fill (aux_, aux_ + kBlockSize, 0.0f);
    const float* carrier = channel_[0];
    if (parameters_.shape == 0)
    {
        ApplyAmplifier (0, parameters_.drive[0], 1.0f, input);
        ApplyAmplifier (1, parameters_.drive[1], 1.0f, input);
    }
    else
    {
        ApplyAmplifier (1, parameters_.drive[1], 1.0f, input);
        RenderCarrier (0.0f, input); // carrier = half the oscillator, auxiliary = the oscillator
        carrier = carrier_;
    }

    // On entry from another mode (or after Init) the previous values are raw
    // knobs: held to the rescaled ranges, so the ramp never divides by a gain near
    // zero, which would burst to full scale.
    const float previous_order = std::min (std::max (previous_parameters_.algorithm, 0.005f), 0.7f);
    const float previous_timbre = std::min (std::max (previous_parameters_.timbre, 0.7f), 1.0f);
    float main[kBlockSize];
    wavefolder_.Process (previous_order, parameters_.algorithm, GainCurve (previous_order, previous_timbre),
                         GainCurve (parameters_.algorithm, parameters_.timbre), carrier, channel_[1], main);

    for (size_t i = 0; i < kBlockSize; ++i)
    {
        output[i].l = FloatToShort (main[i]);
        output[i].r = FloatToShortHalfScale (aux_[i]);
    }
}
} // namespace lumen
