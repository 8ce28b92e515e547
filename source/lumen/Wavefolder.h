#pragma once

#include <cstddef>

#include "lumen/EngineTypes.h"
#include "lumen/SampleRateConverter.h"

namespace lumen
{
// Chebyshev waveshaper at four times the engine rate: the sum of carrier and
// modulator is normalised by its peak, shaped by a polynomial of continuously
// variable order and restored to the input's level. Audio thread only; owns
// the 4x up- and down-converters, the peak envelope and its oversampled
// scratch blocks.
class Wavefolder
{
public:
    static constexpr size_t kRatio = 4;
    static constexpr size_t kOversampledSize = kBlockSize * kRatio;

    void Init();

    // One block of 60 samples. order (the rescaled knob, 0.005..0.7) and gain
    // (0.55..1) ramp over the 240 oversampled samples; out may alias the inputs.
    void Process (float order_start, float order_end, float gain_start, float gain_end, const float* carrier,
                  const float* modulator, float* out);

    // Blend of T(n) and T(n+1) at x, with n + fraction = 14 · order.
    static float Shape (float x, float order)
    {
        float q = 14.0f * order;
        float t0 = x;
        float t1 = 2.0f * x * x - 1.0f;
        while (q > 1.0f)
        {
            q -= 1.0f;
            const float t2 = 2.0f * x * t1 - t0;
            t0 = t1;
            t1 = t2;
        }
        return t0 + q * (t1 - t0);
    }

    float envelope() const { return envelope_; }

private:
    // The sum of carrier and modulator is up-converted once: the converter is
    // linear, so this equals converting both and adding (to float rounding) at
    // half the cost.
    SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, kRatio, 48> up_;
    SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, kRatio, 48> down_;
    float envelope_;

    // Oversampled scratch: the signal, the normalised input, the Chebyshev
    // pair, each sample's step count and blend, and the level restoring gain.
    float signal_[kOversampledSize];
    float x_[kOversampledSize];
    float t0_[kOversampledSize];
    float t1_[kOversampledSize];
    float steps_[kOversampledSize];
    float blend_[kOversampledSize];
    float restore_[kOversampledSize];
};
} // namespace lumen
