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

    // Reads one slot of a block of 60 frames (l for channel 0, r for 1) and
    // writes 60 floats to out.
    void Process (float drive, float amount, const ShortFrame* in, int channel, float* out);

    // Both channels of a frame block at once, the same as Process on a (slot l)
    // then b (slot r), in one pass: the two gate envelopes are independent
    // chains, so they run side by side. Unless sum is null, it receives the
    // sum of the two gated inputs, each scaled by its drive (a's term first).
    static void ProcessPair (SaturatingAmplifier& a, SaturatingAmplifier& b, float drive_a, float amount_a,
                             float drive_b, float amount_b, const ShortFrame* in, float* out_a, float* out_b,
                             float* sum);

    float envelope() const { return state_.envelope; }

    // What one block hands the next: the gate envelope, and the drive and
    // gains the next block's ramps start from.
    struct State
    {
        float envelope, drive, pre_gain, post_gain;
    };

private:
    // Process for one amplifier (on the slot of channel) or ProcessPair for
    // two (on both slots).
    template <size_t kChannels>
    static void RunBlock (SaturatingAmplifier* const* amps, const float* drive, const float* amount,
                          const ShortFrame* in, int channel, float* const* out, float* sum);

    State state_;
};
} // namespace lumen
