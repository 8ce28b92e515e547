#pragma once

#include "lumen/vector/Float4.h"

// The saturating curves the engine shares, for one value and for four lanes:
// the lane forms do the same operations in the same order, so they agree to
// the bit.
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

namespace simd
{
inline Float4 SoftLimitUnclamped4 (Float4 x)
{
    return x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}

// SoftLimit: the curve reaches exactly ±1 at ±3, so clamping the input first
// is the same law.
inline Float4 SoftLimit4 (Float4 x)
{
    return SoftLimitUnclamped4 (Min4 (Max4 (x, Splat4 (-3.0f)), Splat4 (3.0f)));
}

// The unclamped curve with x² formed once, x (27 + x²) / (27 + 9 x²): it
// rounds differently from the form above, and the vocoder's limiter has
// always used it.
inline Float4 SoftLimitUnclampedOfSquare4 (Float4 x)
{
    const Float4 x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}
} // namespace simd
} // namespace lumen
