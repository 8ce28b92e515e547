#pragma once

// 16-bit words and frames to and from four lanes: quantising by the
// FloatToShort law, saturating narrowing, frames as 32-bit words (l in the low
// half, r in the high) and the word loads of the tape and the memory rings.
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
typedef int32_t Int2 __attribute__ ((vector_size (8)));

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

// Quantise4 for lanes that go through one of the saturating narrowings below:
// the lower clamp is the narrowing's own (anything below -32768, or beyond the
// 32-bit range, converts to a value that narrows to -32768).
inline Int4 QuantiseForNarrowing4 (Float4 v)
{
#if LUMEN_SSE2
    const Float4 c = Min4 (v, Splat4 (32767.0f));
    return TruncateToInt4 (reinterpret_cast<Float4> (reinterpret_cast<Int4> (c) & (v == v)));
#else
    return Quantise4 (v);
#endif
}

// Four frames as their words: l quantised in the low half of each, r in the
// high half. Whole blocks of words store without narrowing any lanes.
inline Int4 FrameWords4 (Float4 l, Float4 r)
{
    const UInt4 low = reinterpret_cast<UInt4> (Quantise4 (l)) & 0xffffu;
    return reinterpret_cast<Int4> (low | (reinterpret_cast<UInt4> (Quantise4 (r)) << 16));
}

#if LUMEN_SSE2
inline __m128i Bits (Int4 v)
{
    return reinterpret_cast<__m128i> (v);
}
inline Int4 Lanes (__m128i v)
{
    return reinterpret_cast<Int4> (v);
}
#else
inline Int4 Saturate16 (Int4 v)
{
    const Int4 lo = Int4{ -32768, -32768, -32768, -32768 }, hi = Int4{ 32767, 32767, 32767, 32767 };
    const Int4 below = v < lo;
    v = (lo & below) | (v & ~below);
    const Int4 above = v > hi;
    return (hi & above) | (v & ~above);
}
#endif

// Four frames from 32-bit lanes of l and r, each saturated to 16 bits.
inline void StoreFrames4 (ShortFrame* out, Int4 l, Int4 r)
{
#if LUMEN_SSE2
    const __m128i frames =
        _mm_unpacklo_epi16 (_mm_packs_epi32 (Bits (l), Bits (l)), _mm_packs_epi32 (Bits (r), Bits (r)));
    std::memcpy (out, &frames, sizeof (frames));
#else
    const UInt4 low = reinterpret_cast<UInt4> (Saturate16 (l)) & 0xffffu;
    const UInt4 words = low | (reinterpret_cast<UInt4> (Saturate16 (r)) << 16);
    std::memcpy (out, &words, sizeof (words));
#endif
}

// Four 16-bit words from memory as float lanes, in memory order.
inline Float4 LoadWords4 (const int16_t* p)
{
#if LUMEN_SSE2
    const __m128i c = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p));
    return _mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpacklo_epi16 (c, c), 16));
#else
    return Float4{ static_cast<float> (p[0]), static_cast<float> (p[1]), static_cast<float> (p[2]),
                   static_cast<float> (p[3]) };
#endif
}

// Eight 16-bit words from memory as two groups of 32-bit lanes, in memory order.
inline void LoadWords8 (const uint16_t* p, Int4& lo, Int4& hi)
{
#if LUMEN_SSE2
    // Words widened to 32 bits by pairing each with itself and shifting the
    // pair down arithmetically.
    const __m128i w = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
    lo = Lanes (_mm_srai_epi32 (_mm_unpacklo_epi16 (w, w), 16));
    hi = Lanes (_mm_srai_epi32 (_mm_unpackhi_epi16 (w, w), 16));
#else
    int16_t w[8];
    std::memcpy (w, p, sizeof (w));
    lo = Int4{ w[0], w[1], w[2], w[3] };
    hi = Int4{ w[4], w[5], w[6], w[7] };
#endif
}

// Four lanes saturated to 16-bit words, stored in lane order.
inline void StoreWords4 (int16_t* p, Int4 v)
{
#if LUMEN_SSE2
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_packs_epi32 (Bits (v), Bits (v)));
#else
    const Int4 s = Saturate16 (v);
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<int16_t> (s[k]);
#endif
}

// Eight lanes (a then b) saturated to 16-bit words and stored back to front:
// b[3] at p[0] .. a[0] at p[7].
inline void StoreWords8Reversed (uint16_t* p, Int4 a, Int4 b)
{
#if LUMEN_SSE2
    __m128i v = _mm_packs_epi32 (Bits (a), Bits (b));
    v = _mm_shuffle_epi32 (_mm_shufflehi_epi16 (_mm_shufflelo_epi16 (v, 0x1b), 0x1b), 0x4e);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v);
#else
    const Int4 sa = Saturate16 (a), sb = Saturate16 (b);
    for (int k = 0; k < 4; ++k)
    {
        p[7 - k] = static_cast<uint16_t> (sa[k]);
        p[3 - k] = static_cast<uint16_t> (sb[k]);
    }
#endif
}
} // namespace simd
} // namespace lumen
