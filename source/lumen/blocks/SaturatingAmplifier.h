#pragma once

#include <cstddef>

#include "lumen/blocks/EngineTypes.h"

namespace lumen
{
// Input stage of one engine channel: a noise gate, then a drive that blends from
// a linear gain into a soft saturator with make-up gain. Audio thread only.
class SaturatingAmplifier
{
public:
    void Init();

    // Reads one slot of 60 frames (in points at frame[0].l or frame[0].r,
    // stride of one frame), writes 60 floats to out and adds the drive-scaled,
    // gated input to sum.
    void Process (float drive, float amount, const int16_t* in, float* out, float* sum);

    // Both channels of a frame block at once, the same as Process on a (slot l)
    // then b (slot r), in one pass: the two gate envelopes are independent
    // chains, so they run side by side.
    static void ProcessPair (SaturatingAmplifier& a, SaturatingAmplifier& b, float drive_a, float amount_a,
                             float drive_b, float amount_b, const ShortFrame* in, float* out_a, float* out_b,
                             float* sum);

    float envelope() const { return envelope_; }

private:
    // Process for one amplifier or ProcessPair for two: in points at the first
    // amplifier's slot, the others follow in the next slots of each frame.
    template <size_t kChannels>
    static void RunBlock (SaturatingAmplifier* const* amps, const float* drive, const float* amount,
                          const int16_t* in, float* const* out, float* sum);
    template <size_t kChannels, bool kSteady>
    static void Run (SaturatingAmplifier* const* amps, const float* drive, const float* amount,
                     const int16_t* in, float* const* out, float* sum);

    float envelope_;
    float drive_;
    float post_gain_;
    float pre_gain_;
};
} // namespace lumen
