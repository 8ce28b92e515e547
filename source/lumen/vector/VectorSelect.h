#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lumen/vector/Target.h"

// Branch-free forms of a float select and of FloatToShort, for loops that
// must vectorise. Written as conditionals, the optimiser may move one side's
// arithmetic or a conversion into a branch of its own, and a loop with
// branches does not vectorise; selects on the bit patterns stay straight.
namespace lumen
{
// c ? a : b.
inline float Select (bool c, float a, float b)
{
    uint32_t bits_a, bits_b;
    std::memcpy (&bits_a, &a, sizeof bits_a);
    std::memcpy (&bits_b, &b, sizeof bits_b);
    const uint32_t mask = 0u - static_cast<uint32_t> (c);
    const uint32_t bits = (bits_a & mask) | (bits_b & ~mask);
    float result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

// The larger of a and b (b where a is NaN), as one instruction where there is one.
inline float Larger (float a, float b)
{
#if LUMEN_SSE2
    return _mm_cvtss_f32 (_mm_max_ss (_mm_set_ss (a), _mm_set_ss (b)));
#else
    return a > b ? a : b;
#endif
}

// FloatToShort (v, 1) for a v that is not NaN: truncation toward zero and
// saturation to the 16-bit range. The clamps are the ordered minimum and
// maximum, single vector instructions; a NaN would leave them as 32767.
inline int32_t QuantiseFinite (float v)
{
    return static_cast<int32_t> (std::max (-32768.0f, std::min (32767.0f, v)));
}

// FloatToShort (v, 1): NaN reads as 0.
inline int32_t Quantise (float v)
{
    return v == v ? QuantiseFinite (v) : 0;
}

// FloatToShort (v, 1) as a 16-bit sample, for loops that store whole blocks.
inline int16_t ScaledToShort (float v)
{
    return static_cast<int16_t> (Quantise (v));
}
} // namespace lumen
