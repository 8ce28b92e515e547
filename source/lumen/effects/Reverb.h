#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"

namespace lumen
{
// Plate-style stereo reverb on the holder's 16-bit memory: four input
// diffusers feed two cross-coupled tank halves, each a modulated delay, a
// damping low-pass and two all-passes. Type 3 can freeze the tank. Audio thread
// only. Owns the write index, the two tank LFOs, the damping states and the
// freeze flag; the ring itself is the borrowed memory.
class Reverb
{
public:
    static constexpr size_t kNumTypes = 4;
    static constexpr float kFreezeTime = 0.95f;

    void Init();

    // The memory has just been zeroed: restart at the top of the ring with
    // silent damping filters, so the next visit starts from a silent tank.
    void ResetWritePosition();

    // One block of the amplified inputs. The knobs come from the previous
    // block's parameters (diffusion knob1, time timbre, amount knob3, filter knob4).
    void Process (const float* left, const float* right, const Parameters& previous, int32_t type,
                  uint16_t* memory, ShortFrame* output);

    // The mode has just been entered: the tank's input ramps up from silence,
    // so the onset does not travel through the delay lines as a step.
    void StartInputFade() { input_fade_ = 0.0f; }

    bool frozen() const { return freeze_; }
    int32_t write_index() const { return write_index_; }

private:
    struct Lfo
    {
        float x;
        float x_previous;
        float c;
    };

    template <int type>
    void ProcessType (const float* left, const float* right, int16_t* ring, ShortFrame* output);

    // Whether every value the block writes stays a moderate number.
    template <size_t length> bool Moderate (const float* in_l, const float* in_r) const;

    typedef void (Reverb::*ProcessFn) (const float* left, const float* right, int16_t* ring,
                                       ShortFrame* output);
    static const ProcessFn process_table_[kNumTypes];

    int32_t write_index_;
    Lfo lfo_[2];
    float low_pass_[2];
    bool freeze_;
    float input_fade_;

    // Settings of the current block.
    float mix_;
    float input_gain_;
    float decay_;
    float diffusion_;
    float low_pass_coefficient_;
};
} // namespace lumen
