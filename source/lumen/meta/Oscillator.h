#pragma once

#include <cstddef>
#include <cstdint>

#include "lumenkit/Random.h"

namespace lumen
{
enum OscillatorShape
{
    OSCILLATOR_SHAPE_SINE,
    OSCILLATOR_SHAPE_TRIANGLE,
    OSCILLATOR_SHAPE_SAW,
    OSCILLATOR_SHAPE_SQUARE,
    OSCILLATOR_SHAPE_NOISE,
    OSCILLATOR_SHAPE_LAST
};

// The internal carrier: one block at a time at the pitch of a fractional note,
// bent by a modulation input (phase for the sine, linear frequency for the
// band-limited shapes, a gate for the noise). Audio thread only; owns its
// phase, pitch ramp and filter states. The noise draws from the generator
// its owner lends it for the call.
class Oscillator
{
public:
    void Init();

    // Renders size samples of the shape into out and returns the gain that
    // evens out the shape's energy (1 except for the square).
    float Render (OscillatorShape shape, float note, const float* modulation, float* out, size_t size,
                  lumenkit::Random& random)
    {
        return (this->*fn_table_[shape]) (note, modulation, out, size, random);
    }

    float phase() const { return phase_; }
    float frequency() const { return frequency_; }

private:
    typedef float (Oscillator::*RenderFn) (float note, const float* modulation, float* out, size_t size,
                                           lumenkit::Random& random);

    float RenderSine (float note, const float* modulation, float* out, size_t size, lumenkit::Random& random);
    template <OscillatorShape shape>
    float RenderPolyblep (float note, const float* modulation, float* out, size_t size,
                          lumenkit::Random& random);
    float RenderNoise (float note, const float* modulation, float* out, size_t size,
                       lumenkit::Random& random);

    static RenderFn fn_table_[OSCILLATOR_SHAPE_LAST];

    bool high_;
    float phase_;     // cycles, [0, 1)
    float frequency_; // cycles per engine sample reached at the end of the last block
    float next_sample_;
    float smoothed_;
    float envelope_;

    // Noise low-pass (a state-variable filter); coefficients are set per block.
    float g_;
    float r_;
    float h_;
    float s1_;
    float s2_;
};
} // namespace lumen
