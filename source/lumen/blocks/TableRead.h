#pragma once

#include <cstdint>

// Reading the 257-entry curves at a position in [0, 1]. A knob at exactly 1 lands
// on the closing entry; plain interpolation would then read one entry past the
// table's end, so the last segment is taken with a fraction of 1 instead.
namespace lumen
{
inline float InterpolateUnit (const float* table, float u)
{
    float x = u * 256.0f;
    x = x < 0.0f ? 0.0f : x > 256.0f ? 256.0f : x;
    int32_t j = static_cast<int32_t> (x);
    if (j > 255)
        j = 255;
    const float f = x - static_cast<float> (j);
    return table[j] + f * (table[j + 1] - table[j]);
}
} // namespace lumen
