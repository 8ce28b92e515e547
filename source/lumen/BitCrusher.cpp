/*
 * Crushes a carrier and a modulator block by the same ramped amount and combines the two through
 * Cross. The left output carries the combination, the right the crushed carrier alone. The carrier
 * is the first input channel when shape is 0 and the rendered oscillator otherwise.
 */
#include "lumen/BitCrusher.h"

#include <algorithm>

#include "lumen/Modulator.h"
#include "lumen/SampleConversion.h"

namespace lumen
{
namespace
{
// The bottom 5 % of the cross knob is the plain sum.
inline float CrossAmount (float knob)
{
    // Knob 0.05 gives 0, 0.525 gives 0.5 and 1 gives 1.
    const float x = (knob - 0.05f) / 0.95f;
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}
} // namespace

void Modulator::ProcessBitcrusher (const ShortFrame* input, ShortFrame* output)
{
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
    const float* modulator = channel_[1];

    float crush = previous_parameters_.algorithm;
    float cross = CrossAmount (previous_parameters_.timbre);
    const float crush_step = (parameters_.algorithm - crush) / static_cast<float> (kBlockSize);
    // The ramp runs between mapped amounts, not knob values. Each step is added before use, so the
    // last sample reaches the current setting, up to rounding.
    const float cross_step = (CrossAmount (parameters_.timbre) - cross) / static_cast<float> (kBlockSize);
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        crush += crush_step;
        cross += cross_step;
        const int32_t a = BitCrusher::Crush (FloatToShort (carrier[i]), crush);
        const int32_t b = BitCrusher::Crush (FloatToShort (modulator[i]), crush);
        output[i].l = FloatToShort (BitCrusher::Cross (a, b, cross));
        output[i].r = FloatToShortHalfScale (static_cast<float> (a) / 32768.0f);
    }
}
} // namespace lumen
