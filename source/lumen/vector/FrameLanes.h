#pragma once

// Four frames as 32-bit words (l in the low half, r in the high) and back, lane
// by lane: how the tape effects load and store frames four at a time.
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/vector/Float4.h"

namespace lumen
{
namespace simd
{
static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
               "frames are split as l in the low half, r in the high");
static_assert (sizeof (ShortFrame) == 4, "a frame is one 32-bit word");

typedef uint32_t UInt4 __attribute__ ((vector_size (16)));

inline Float4 LeftSlots (Int4 words)
{
    return ToFloat4 (reinterpret_cast<Int4> (reinterpret_cast<UInt4> (words) << 16) >> 16);
}

inline Float4 RightSlots (Int4 words)
{
    return ToFloat4 (words >> 16);
}

// FloatToShort lane by lane (a NaN as 0).
inline Int4 Quantise4 (Float4 v)
{
    const Float4 clamped = Max4 (Min4 (v, Splat4 (32767.0f)), Splat4 (-32768.0f));
    return TruncateToInt4 (clamped) & (v == v);
}

// Four frames as their words: l quantised in the low half of each, r in the
// high half. Whole blocks of words store without narrowing any lanes.
inline Int4 FrameWords4 (Float4 l, Float4 r)
{
    const UInt4 low = reinterpret_cast<UInt4> (Quantise4 (l)) & 0xffffu;
    return reinterpret_cast<Int4> (low | (reinterpret_cast<UInt4> (Quantise4 (r)) << 16));
}
} // namespace simd
} // namespace lumen
