#include "lumen/Wavefolder.h"

#include <algorithm>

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
    for (auto& up : up_)
        up.Init();
    down_.Init();
    envelope_ = 0.0f;
    for (auto& block : oversampled_)
        std::fill (block, block + kOversampledSize, 0.0f);
}

void Wavefolder::Process (float order_start, float order_end, float gain_start, float gain_end,
                          const float* carrier, const float* modulator, float* out)
{
    up_[0].Process (carrier, oversampled_[0], kBlockSize);
    up_[1].Process (modulator, oversampled_[1], kBlockSize);

    const float order_step = (order_end - order_start) / static_cast<float> (kOversampledSize);
    const float gain_step = (gain_end - gain_start) / static_cast<float> (kOversampledSize);
    float order = order_start;
    float gain = gain_start;
    float e = envelope_;
    float* shaped = oversampled_[0];
    for (size_t i = 0; i < kOversampledSize; ++i)
    {
        order += order_step;
        gain += gain_step;
        const float s = oversampled_[0][i] + oversampled_[1][i];
        const float magnitude = s < 0.0f ? -s : s;
        e = magnitude > e ? magnitude : e + kEnvelopeRelease * (magnitude - e);
        const float level = e > kEnvelopeFloor ? e : kEnvelopeFloor;
        const float x = gain * s / level;
        shaped[i] = level * Shape (x, order) / gain;
    }
    envelope_ = e;

    down_.Process (shaped, out, kOversampledSize);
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
