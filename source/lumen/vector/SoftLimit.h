#pragma once

// The two saturating curves the engine shares.
namespace lumen
{
// Cubic-rational soft limiter, exactly ±1 beyond ±3.
inline float SoftLimit (float x)
{
    return x < -3.0f ? -1.0f : x > 3.0f ? 1.0f : x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}

// The same curve without the clamp, for stages that are bounded by their input.
inline float SoftLimitUnclamped (float x)
{
    return x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}

inline float SoftClip (float x)
{
    return x / (1.0f + (x < 0.0f ? -x : x));
}
} // namespace lumen
