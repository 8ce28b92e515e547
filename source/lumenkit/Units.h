#pragma once

#include <cstdint>

// Table reading and pitch helpers shared across the engine.
namespace lumenkit
{
// 2^((i - 128) / 12) and 2^(i / 3072) for i < 256, entry 256 zero; generated at
// build time with the engine's other tables.
extern const float lut_pitch_ratio_high[257];
extern const float lut_pitch_ratio_low[257];

// Linear interpolation at position x (x = value * 256 for the 257-entry tables).
inline float Interpolate (const float* table, float x)
{
    const int32_t j = static_cast<int32_t> (x);
    const float f = x - static_cast<float> (j);
    return table[j] + f * (table[j + 1] - table[j]);
}

// Ratio of s semitones, in 1/256-semitone steps; valid for s in -128..127.
inline float SemitonesToRatio (float s)
{
    const float v = s + 128.0f;
    const int32_t j = static_cast<int32_t> (v);
    const float f = v - static_cast<float> (j);
    return lut_pitch_ratio_high[j] * lut_pitch_ratio_low[static_cast<int32_t> (f * 256.0f)];
}
} // namespace lumenkit
