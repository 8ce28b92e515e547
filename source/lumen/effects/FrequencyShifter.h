#pragma once

#include <cstddef>

#include "lumen/blocks/EngineTypes.h"

namespace lumen
{
// Single-sideband shifter: a 90-degree all-pass pair times a quadrature
// oscillator, up and down sidebands crossfaded into a stereo pair, with a
// soft-limited feedback path. Audio thread only; owns its oscillator, the
// all-pass states and the feedback sample, which survive other modes running.
class FrequencyShifter
{
public:
    static constexpr size_t kNumStages = 17;
    // Stages as vector lanes, lane = stage, padded with idle lanes to whole vectors.
    static constexpr size_t kNumLanes = 20;

    void Init();

    // One 60-frame block: shift from parameters.shift, balance from timbre,
    // feedback from level[0], wet level from level[1]; the balance, feedback
    // and level ramp from the previous block's values.
    void Process (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                  ShortFrame* output);

    // Oscillator frequency in cycles per engine sample.
    static float TargetFrequency (float shift);

    float frequency() const { return frequency_; }
    float feedback() const { return feedback_; }

private:
    void RenderOscillator (float target_frequency, float target_position);

    // Without feedback: the network runs as a wavefront, stage pair j on sample
    // t - j at step t, so all stages advance together in vector lanes.
    template <bool ramp_balance>
    void ProcessOpenLoop (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                          ShortFrame* output);

    template <bool feedback, bool ramp_balance>
    void ProcessBlock (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                       ShortFrame* output);

    typedef void (FrequencyShifter::*ProcessFn) (const ShortFrame* input, const Parameters& parameters,
                                                 const Parameters& previous, ShortFrame* output);
    static const ProcessFn process_table_[2][2];

    float phase_;
    float frequency_;
    float wave_position_;
    alignas (16) float previous_input_[kNumLanes];
    alignas (16) float previous_output_[kNumLanes];
    float feedback_;
    float in_phase_[kBlockSize];
    float quadrature_[kBlockSize];
};
} // namespace lumen
