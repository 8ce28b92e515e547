#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/effects/DualFilter.h"

namespace lumen
{
// Stereo chorus ensemble: a low-pass tone filter, then three delay taps per
// channel (one crossed over from the other channel) swept by a slow and a fast
// LFO in three phases. Audio thread only; owns the tone filter, the LFO phases
// and the write index. The delay ring itself lives in the first 2048 words of
// the borrowed engine memory: left line at the write index, right line 512
// words above it.
class Ensemble
{
public:
    static constexpr size_t kRingWords = 2048;
    static constexpr uint32_t kRightLineOffset = 512;

    void Init();

    // tone and amount are knob values 0..1; in and out may be the same blocks.
    // memory holds at least kRingWords words.
    void Process (float tone, float amount, const float* left, const float* right, float* out_left,
                  float* out_right, uint16_t* memory);
    // The same, the two outputs written as frames at full scale (l left,
    // r right, FloatToShort).
    void Process (float tone, float amount, const float* left, const float* right, ShortFrame* output,
                  uint16_t* memory);

    uint32_t write_index() const { return write_index_; }

private:
    // The block; sink (i, left, right) takes the outputs four samples at a time.
    template <typename Sink>
    void Run (float tone, float amount, const float* left, const float* right, uint16_t* memory,
              const Sink& sink);

    DualFilter tone_;
    float tone_knob_; // the knob the tone filter's coefficients were set from
    uint32_t write_index_;
    uint32_t slow_phase_;
    uint32_t fast_phase_;
    float filtered_[2][kBlockSize];
};
} // namespace lumen
