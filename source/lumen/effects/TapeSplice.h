#pragma once

#include <cstdint>

#include "lumen/blocks/EngineTypes.h"

// Where a head stopped writing, the tape holds the newest recording on one side
// and the oldest on the other; a read head crossing that seam later would click.
// Entering the delay or the doppler panner therefore tapers the tape to silence
// on both sides of each write position, and the new recording starts from
// silence (the writer ramps its gain over the same length).
namespace lumen
{
constexpr int32_t kTapeSpliceFrames = 480; // 5 ms at 96 kHz

inline void TaperTapeAround (ShortFrame* tape, int32_t position)
{
    constexpr int32_t kLength = static_cast<int32_t> (kTapeFrames);
    for (int32_t k = 0; k < kTapeSpliceFrames; ++k)
    {
        const float gain = static_cast<float> (k) / static_cast<float> (kTapeSpliceFrames);
        for (const int32_t offset : { k, -1 - k })
        {
            int32_t i = position + offset;
            i = i < 0 ? i + kLength : i >= kLength ? i - kLength : i;
            tape[i].l = static_cast<int16_t> (static_cast<float> (tape[i].l) * gain);
            tape[i].r = static_cast<int16_t> (static_cast<float> (tape[i].r) * gain);
        }
    }
}

// Gain step of a writer's ramp from silence.
constexpr float kTapeSpliceStep = 1.0f / static_cast<float> (kTapeSpliceFrames);
} // namespace lumen
