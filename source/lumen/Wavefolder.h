#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/EngineTypes.h"

namespace lumen
{
// Chebyshev waveshaper at four times the engine rate: the sum of carrier and
// modulator is normalised by its peak, shaped by a polynomial of continuously
// variable order and restored to the input's level. Audio thread only; owns
// the 4x up- and down-converter histories, the peak envelope and its
// oversampled scratch blocks.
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
    // The polyphase converters of SampleRateConverter (48 taps, 12 per phase),
    // each phase computed over the whole block so that the multiply-adds run
    // along consecutive samples.
    static constexpr size_t kTapsPerPhase = 12;
    static constexpr size_t kHistory = kTapsPerPhase - 1;

    // The sum of carrier and modulator is up-converted once: the converter is
    // linear, so this equals converting both and adding (to float rounding) at
    // half the cost.
    void UpConvert (const float* in);
    // Peak envelope after each sample of signal_ into level_.
    void FollowPeak();
    // Down-converts signal_.
    void DownConvert (float* out);
    // The normalised input, the restoring gain and the Chebyshev pair's start
    // for every sample, and each sample's step count and blend (held: one
    // count and blend for the block, in the first slots and the count also
    // in the last).
    template <bool held>
    void Normalise (float order_start, float order_step, float gain_start, float gain_step);


    float envelope_;
    // Up: the newest kHistory inputs of the last block, then this block's.
    alignas (16) float up_history_[kHistory + kBlockSize];
    // Down: the shaped signal split into its four phases, each after the
    // newest kHistory samples of its phase in the last block.
    alignas (16) float down_phases_[kRatio][kHistory + kBlockSize];

    // Oversampled scratch: the signal (then the shaped signal), its envelope,
    // twice the normalised input, the Chebyshev pair, each sample's step count
    // and blend, and the level restoring gain.
    // Aligned to the vector width: unaligned stores that straddle cache lines
    // cost about as much as the arithmetic.
    alignas (16) float signal_[kOversampledSize];
    alignas (16) float level_[kOversampledSize];
    alignas (16) float twice_x_[kOversampledSize];
    alignas (16) float t0_[kOversampledSize];
    alignas (16) float t1_[kOversampledSize];
    alignas (16) int32_t steps_[kOversampledSize];
    alignas (16) float blend_[kOversampledSize];
    alignas (16) float restore_[kOversampledSize];
};
} // namespace lumen
