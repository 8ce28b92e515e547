#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/VectorSelect.h"

// Whole blocks of 16-bit frames to floats and back, four or eight values per
// step. Each conversion gives exactly what its per-sample form gives
// (ShortToFloat, FloatToShort), on every path. Any thread; owns nothing.
namespace lumen
{
static_assert (sizeof (ShortFrame) == 4 && offsetof (ShortFrame, r) == 2, "frames are packed l, r pairs");
static_assert (kBlockSize % 4 == 0, "the block loops below leave no tail");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the frame words below take l from the low half"
#endif

namespace simd
{
// Four frames as four 32-bit words: l is the low half of each, r the high.
inline Int4 LoadFrames4 (const ShortFrame* frames)
{
    Int4 words;
    std::memcpy (&words, frames, sizeof (words));
    return words;
}

// The l (channel 0) or r (channel 1) values of four frame words, sign-extended.
inline Int4 Slot4 (Int4 words, int channel)
{
    return channel == 0 ? (words << 16) >> 16 : words >> 16;
}
} // namespace simd

// One slot of a block (l for channel 0, r for 1) as ShortToFloat gives it.
inline void ReadSlot (const ShortFrame* frames, int channel, float* out)
{
    for (size_t i = 0; i < kBlockSize; i += 4)
    {
        const simd::Int4 s = simd::Slot4 (simd::LoadFrames4 (frames + i), channel);
        simd::Store4 (out + i, simd::ToFloat4 (s) / 32768.0f);
    }
}

// Both slots of a block as they lie, l0 r0 l1 r1 ..., as ShortToFloat gives them.
inline void ReadInterleaved (const ShortFrame* frames, float* out)
{
    for (size_t i = 0; i < kBlockSize; i += 4)
    {
        const simd::Int4 words = simd::LoadFrames4 (frames + i);
        const simd::Int4 l = simd::Slot4 (words, 0), r = simd::Slot4 (words, 1);
        const simd::Int4 low = __builtin_shufflevector (l, r, 0, 4, 1, 5);
        const simd::Int4 high = __builtin_shufflevector (l, r, 2, 6, 3, 7);
        simd::Store4 (out + 2 * i, simd::ToFloat4 (low) / 32768.0f);
        simd::Store4 (out + 2 * i + 4, simd::ToFloat4 (high) / 32768.0f);
    }
}

// A block of output frames: l = FloatToShort (left[i], left_scale), r likewise.
inline void WriteFrames (const float* left, float left_scale, const float* right, float right_scale,
                         ShortFrame* output)
{
#if LUMEN_SSE2
    // NaN to 0, then the clamps, then truncation: the values already lie in
    // the 16-bit range, so the saturating pack never has anything to saturate.
    const __m128 high = _mm_set1_ps (32767.0f), low = _mm_set1_ps (-32768.0f);
    auto quantise = [&] (const float* x, __m128 scale)
    {
        __m128 v = _mm_mul_ps (_mm_loadu_ps (x), scale);
        v = _mm_and_ps (v, _mm_cmpord_ps (v, v));
        return _mm_cvttps_epi32 (_mm_max_ps (_mm_min_ps (v, high), low));
    };
    const __m128 ls = _mm_set1_ps (left_scale), rs = _mm_set1_ps (right_scale);
    auto* out = reinterpret_cast<__m128i*> (output);
    size_t i = 0;
    for (; i + 8 <= kBlockSize; i += 8, out += 2)
    {
        const __m128i l = _mm_packs_epi32 (quantise (left + i, ls), quantise (left + i + 4, ls));
        const __m128i r = _mm_packs_epi32 (quantise (right + i, rs), quantise (right + i + 4, rs));
        _mm_storeu_si128 (out, _mm_unpacklo_epi16 (l, r));
        _mm_storeu_si128 (out + 1, _mm_unpackhi_epi16 (l, r));
    }
    for (; i < kBlockSize; i += 4, ++out)
    {
        const __m128i l = quantise (left + i, ls), r = quantise (right + i, rs);
        _mm_storeu_si128 (out, _mm_unpacklo_epi16 (_mm_packs_epi32 (l, l), _mm_packs_epi32 (r, r)));
    }
#else
    for (size_t i = 0; i < kBlockSize; ++i)
        output[i] =
            ShortFrame{ ScaledToShort (left[i] * left_scale), ScaledToShort (right[i] * right_scale) };
#endif
}
} // namespace lumen
