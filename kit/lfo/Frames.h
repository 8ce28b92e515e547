#pragma once

#include <cstdint>

namespace tolvar::lfo
{
// Random state of one LFO: stepped random, drift and noise frames. Owned by the
// bank and touched by the audio thread only.
struct LfoNoise
{
    uint32_t state = 0;
    float previousStep = 0.0f;
    float currentStep = 0.0f;
    float drift = 0.0f;
    float noise = 0.0f;

    // xorshift32 step, then mapped to -1..1.
    float next() noexcept;
};

constexpr int kNumFrames = 18;
constexpr int kNumDivisions = 15;

// Tempo divisions of a synced LFO, longest first; lengths in quarter notes.
inline constexpr const char* kDivisionNames[kNumDivisions] = {
    "8 bars", "4 bars", "2 bars", "1 bar", "1/2",    "1/4 d",  "1/4",  "1/8 d",
    "1/4 t",  "1/8",    "1/16 d", "1/8 t", "1/16",   "1/16 t", "1/32",
};
inline constexpr double kDivisionBeats[kNumDivisions] = {
    32.0, 16.0, 8.0, 4.0, 2.0, 1.5, 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125,
};

// Name of wave frame 0..17; empty text outside that range.
const char* frameName (int frame) noexcept;

// One wave value at phase 0..1. Frames 14 to 17 read the LFO's random state;
// without one (drawing previews) they are fixed functions of the phase.
// Any thread; the frame index is clamped to 0..17.
float frameValue (int frame, double phase, const LfoNoise* noise) noexcept;
} // namespace tolvar::lfo
