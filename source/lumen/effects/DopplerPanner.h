#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"

namespace lumen
{
// A sound source in front of the listener that can orbit: each ear hears it
// through its own delay (distance plus the time between the ears), attenuated
// with distance and panned by the source's angle. Audio thread only. Owns the
// write index, the orbit phase and the smoothed distance and pan; the delay
// memory is the modulator's tape, shared with the delay and not cleared when
// either takes it over.
class DopplerPanner
{
public:
    static constexpr size_t kNumSpaces = 4;
    static const float kMaxDelay[kNumSpaces];
    static const float kAttenuation[kNumSpaces];
    static constexpr float kEarDelay = 144.0f;      // 1.5 ms at 96 kHz
    static constexpr float kDistanceScale = 2.237f; // about sqrt(5), the farthest corner

    void Init();

    // One block: x from knob1, y from timbre (both ramp from the previous
    // block), orbit rate from drive[0], orbit size from drive[1], space from shape.
    void Process (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                  ShortFrame* tape, ShortFrame* output);

    // The mode has just been entered: the recording ramps up from silence.
    void StartWriteFade() { write_gain_ = 0.0f; }

    float distance() const { return distance_; }
    float pan() const { return pan_; }
    int32_t write_index() const { return write_index_; }

private:
    int32_t write_index_;
    float phase_;
    float distance_;
    float pan_;
    float write_gain_;
};
} // namespace lumen
