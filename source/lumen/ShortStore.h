#pragma once

#include <cstdint>

// Saturating float-to-16-bit conversion written as selects, so that loops
// storing whole blocks vectorise. Same result as FloatToShort on the scaled
// value: truncation toward zero, clipping at the ends, NaN to 0.
namespace lumen
{
inline int16_t ScaledToShort (float v)
{
    // Written as min, max and an ordered test, the forms vector units have.
    float c = v < 32767.0f ? v : 32767.0f;
    c = c > -32768.0f ? c : -32768.0f;
    c = v == v ? c : 0.0f;
    return static_cast<int16_t> (static_cast<int32_t> (c));
}
} // namespace lumen
