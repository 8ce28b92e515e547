#pragma once

#include <cstdint>

// Conversions between the engine's 16-bit frames and float blocks.
namespace lumen
{
inline float ShortToFloat (int16_t s)
{
    return static_cast<float> (s) / 32768.0f;
}

// Truncates toward zero and saturates, so loud values clip instead of wrapping.
inline int16_t FloatToShort (float x, float scale = 32768.0f)
{
    float v = x * scale;
    if (!(v > -32768.0f)) // also catches NaN
        return v != v ? 0 : -32768;
    if (v >= 32767.0f)
        return 32767;
    return static_cast<int16_t> (static_cast<int32_t> (v));
}

inline int16_t FloatToShortHalfScale (float x)
{
    return FloatToShort (x, 16384.0f);
}
} // namespace lumen
