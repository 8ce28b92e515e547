#include "lumen/effects/DopplerPanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumen/vector/Float4.h"
#include "lumen/vector/Words.h"
#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/blocks/TableRead.h"
#include "lumen/effects/TapeSplice.h"
#include "lumenkit/Units.h"

namespace lumen
{
namespace
{
constexpr int32_t kTapeLength = static_cast<int32_t> (kTapeFrames);
constexpr float kSmoothing = 0.001f; // about 10 ms at 96 kHz

inline int32_t WrapBack (int32_t i)
{
    return i < 0 ? i + kTapeLength : i;
}

using simd::FrameWords4;
using simd::LeftSlots;
using simd::Quantise4;
using simd::RightSlots;
using simd::UInt4;
using simd::Int2;
using simd::SquareRoot4;

// The frame before i and the frame at i, as two words.
inline Int2 LoadFramePair (const ShortFrame* tape, int32_t i)
{
    if (__builtin_expect (i >= 1, 1))
    {
        Int2 pair;
        std::memcpy (&pair, tape + i - 1, sizeof (pair));
        return pair;
    }
    int32_t before, at;
    std::memcpy (&before, tape + kTapeLength - 1, sizeof (before));
    std::memcpy (&at, tape, sizeof (at));
    return Int2 { before, at };
}
} // namespace

const float DopplerPanner::kMaxDelay[kNumSpaces] = { 100.0f, 1382.0f, 2764.0f, 6910.0f };
const float DopplerPanner::kAttenuation[kNumSpaces] = { 0.5f, 4.0f, 8.0f, 15.0f };

void DopplerPanner::Init()
{
    write_index_ = 0;
    phase_ = 0.0f;
    distance_ = 1.0f;
    pan_ = 1.0f;
    write_gain_ = 1.0f;
}

void DopplerPanner::Process (const ShortFrame* __restrict input, const Parameters& parameters,
                             const Parameters& previous, ShortFrame* __restrict tape, ShortFrame* __restrict output)
{
    using simd::Float4;
    using simd::Int4;
    const size_t space = static_cast<size_t> (std::clamp (parameters.shape, 0, static_cast<int32_t> (kNumSpaces) - 1));
    const float max_delay = kMaxDelay[space];
    const float k = kAttenuation[space];

    constexpr float kSteps = static_cast<float> (kBlockSize);
    const float x0 = 2.0f * previous.knob1 - 1.0f;
    const float y0 = 2.0f * previous.timbre;
    const float x_step = (2.0f * parameters.knob1 - 1.0f - x0) / kSteps;
    const float y_step = (2.0f * parameters.timbre - y0) / kSteps;
    const float orbit_frequency = 50.0f * parameters.drive[0] * parameters.drive[0] / static_cast<float> (kEngineRate);
    const float radius = parameters.drive[1];

    // The recording depends on nothing but the input, and no read of this block
    // reaches a frame written later in it (the longest delay is far below a
    // tape length minus a block), so the whole block is put down first.
    const int32_t w0 = write_index_;
    if (write_gain_ < 1.0f)
    {
        float write_gain = write_gain_;
        int32_t w = w0;
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            write_gain = std::min (1.0f, write_gain + kTapeSpliceStep);
            tape[w].l = static_cast<int16_t> (static_cast<float> (input[n].l) * write_gain);
            tape[w].r = static_cast<int16_t> (static_cast<float> (input[n].r) * write_gain);
            w = w + 1 == kTapeLength ? 0 : w + 1;
        }
        write_gain_ = write_gain;
    }
    else
    {
        const size_t first = std::min (kBlockSize, static_cast<size_t> (kTapeLength - w0));
        std::copy (input, input + first, tape + w0);
        std::copy (input + first, input + kBlockSize, tape);
    }

    // The source's path over the block: knob ramps and orbit phase straight
    // from the sample index (the orbit runs below one turn per block).
    float xs[kBlockSize], ys[kBlockSize], phases[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float i = static_cast<float> (n);
        xs[n] = x_step == 0.0f ? x0 : x0 + (i + 1.0f) * x_step;
        ys[n] = y_step == 0.0f ? y0 : y0 + (i + 1.0f) * y_step;
        const float phase = phase_ + i * orbit_frequency;
        phases[n] = phase >= 1.0f ? phase - 1.0f : phase;
    }
    {
        const float phase = phase_ + kSteps * orbit_frequency;
        phase_ = phase >= 1.0f ? phase - 1.0f : phase;
    }

    // Geometry, four samples a step: position on the orbit, distance, the
    // angle's pan, as the followers' targets.
    float pan_target[kBlockSize], distance_target[kBlockSize];
    for (size_t n = 0; n < kBlockSize; n += 4)
    {
        const Float4 phase = simd::Load4 (phases + n);
        const Float4 at_sine = phase * 1024.0f;
        const Float4 at_cosine = at_sine + 256.0f;
        const Int4 j_sine = simd::TruncateToInt4 (at_sine);
        const Int4 j_cosine = simd::TruncateToInt4 (at_cosine);
        Float4 lo, hi;
        simd::GatherPairs (lut_sin, j_sine, lo, hi);
        const Float4 sine = lo + (at_sine - simd::ToFloat4 (j_sine)) * (hi - lo);
        simd::GatherPairs (lut_sin, j_cosine, lo, hi);
        const Float4 cosine = lo + (at_cosine - simd::ToFloat4 (j_cosine)) * (hi - lo);

        const Float4 source_x = simd::Min4 (simd::Max4 (radius * sine + simd::Load4 (xs + n) + 0.05f, simd::Splat4 (-1.0f)),
                                            simd::Splat4 (1.0f));
        const Float4 source_y = simd::Min4 (simd::Max4 (radius * cosine + simd::Load4 (ys + n), simd::Splat4 (-1.0f)),
                                            simd::Splat4 (2.0f));
        const Float4 d = SquareRoot4 (source_x * source_x + source_y * source_y);
        // A source right at the listener has no direction; it is heard centred
        // rather than dividing by zero.
        const Int4 directed = d > 1e-6f;
        const Float4 q = simd::Select4 (directed, 0.5f * (1.0f + source_x / simd::Select4 (directed, d, simd::Splat4 (1.0f))),
                                        simd::Splat4 (0.5f));
        simd::Store4 (distance_target + n, d / kDistanceScale);

        // InterpolateUnit (lut_arcsin, q).
        const Float4 at = simd::Min4 (simd::Max4 (q * 256.0f, simd::Splat4 (0.0f)), simd::Splat4 (256.0f));
        Int4 j = simd::TruncateToInt4 (at);
        j = j > 255 ? Int4 { 255, 255, 255, 255 } : j;
        simd::GatherPairs (lut_arcsin, j, lo, hi);
        simd::Store4 (pan_target + n, lo + (at - simd::ToFloat4 (j)) * (hi - lo));
    }

    // The two followers, four samples a step: each step's four values from
    // the value before it and the four gaps to the targets, so the chain of
    // dependent operations runs once per four samples and a follower on its
    // target stays there exactly.
    float pans[kBlockSize], distances[kBlockSize];
    {
        constexpr float c = kSmoothing;
        constexpr float r = 1.0f - kSmoothing;
        const Float4 w0v = { c, c * r, c * r * r, c * r * r * r };
        const Float4 w1v = { 0.0f, c, c * r, c * r * r };
        const Float4 w2v = { 0.0f, 0.0f, c, c * r };
        const Float4 w3v = { 0.0f, 0.0f, 0.0f, c };
        Float4 pan = simd::Splat4 (pan_);
        Float4 distance = simd::Splat4 (distance_);
        for (size_t n = 0; n < kBlockSize; n += 4)
        {
            const Float4 pan_gap = simd::Load4 (pan_target + n) - pan;
            const Float4 distance_gap = simd::Load4 (distance_target + n) - distance;
            const Float4 next_pan = pan + ((w0v * simd::Splat4 (pan_gap[0]) + w1v * simd::Splat4 (pan_gap[1]))
                                           + (w2v * simd::Splat4 (pan_gap[2]) + w3v * simd::Splat4 (pan_gap[3])));
            const Float4 next_distance = distance + ((w0v * simd::Splat4 (distance_gap[0]) + w1v * simd::Splat4 (distance_gap[1]))
                                                     + (w2v * simd::Splat4 (distance_gap[2]) + w3v * simd::Splat4 (distance_gap[3])));
            simd::Store4 (pans + n, next_pan);
            simd::Store4 (distances + n, next_distance);
            pan = simd::Splat4 (next_pan[3]);
            distance = simd::Splat4 (next_distance[3]);
        }
        pan_ = pans[kBlockSize - 1];
        distance_ = distances[kBlockSize - 1];
    }

    // Read positions, attenuations and the curve positions as one loop.
    int32_t index[2][kBlockSize]; // each ear's frame `delay` frames behind the write index
    int32_t curve_index[kBlockSize];
    float fraction[2][kBlockSize], curve_fraction[kBlockSize], attenuations[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const int32_t w_raw = w0 + static_cast<int32_t> (n);
        const int32_t w = w_raw >= kTapeLength ? w_raw - kTapeLength : w_raw;
        const float p = pans[n];
        const float dist = distances[n];
        const float base = max_delay * dist;
        const float ear_l = kEarDelay * p;
        const float ear_r = -kEarDelay * p;
        const float delay_l = base + (p > 0.0f ? ear_l : 0.0f);
        const float delay_r = base + (p < 0.0f ? ear_r : 0.0f);
        attenuations[n] = 1.0f + k * dist * dist;
        const int32_t whole_l = static_cast<int32_t> (delay_l);
        const int32_t whole_r = static_cast<int32_t> (delay_r);
        fraction[0][n] = delay_l - static_cast<float> (whole_l);
        fraction[1][n] = delay_r - static_cast<float> (whole_r);
        index[0][n] = WrapBack (w - whole_l);
        index[1][n] = WrapBack (w - whole_r);

        // InterpolateUnit's position, kept apart from its reads.
        float x_u = 0.5f * (1.0f + p) * 256.0f;
        x_u = x_u < 0.0f ? 0.0f : x_u > 256.0f ? 256.0f : x_u;
        int32_t j = static_cast<int32_t> (x_u);
        j = j > 255 ? 255 : j;
        curve_index[n] = j;
        curve_fraction[n] = x_u - static_cast<float> (j);
    }

    // Each ear, four samples a step: the frame `delay` frames behind the write
    // index and the one before it (one load of both), blended, each slot
    // truncated, then attenuated by distance and truncated again; the slots
    // crossfaded by the angle.
    int32_t words[kBlockSize];
    for (size_t n = 0; n < kBlockSize; n += 4)
    {
        Float4 ear_slots[2][2]; // ear, slot (l, r)
        for (size_t e = 0; e < 2; ++e)
        {
            Int4 pairs[2];
            for (size_t i = 0; i < 4; i += 2)
                pairs[i / 2] = __builtin_shufflevector (LoadFramePair (tape, index[e][n + i]),
                                                        LoadFramePair (tape, index[e][n + i + 1]), 0, 1, 2, 3);
            // Lanes: the frames at the delay, and the frames before them.
            const Int4 at = __builtin_shufflevector (pairs[0], pairs[1], 1, 3, 5, 7);
            const Int4 before = __builtin_shufflevector (pairs[0], pairs[1], 0, 2, 4, 6);
            const Float4 f = simd::Load4 (fraction[e] + n);
            const Float4 attenuation = simd::Load4 (attenuations + n);
            const Float4 at_l = LeftSlots (at), at_r = RightSlots (at);
            const Float4 blend_l = simd::ToFloat4 (simd::TruncateToInt4 (at_l + f * (LeftSlots (before) - at_l)));
            const Float4 blend_r = simd::ToFloat4 (simd::TruncateToInt4 (at_r + f * (RightSlots (before) - at_r)));
            ear_slots[e][0] = simd::ToFloat4 (simd::TruncateToInt4 (blend_l / attenuation));
            ear_slots[e][1] = simd::ToFloat4 (simd::TruncateToInt4 (blend_r / attenuation));
        }
        Int4 j;
        std::memcpy (&j, curve_index + n, sizeof (j));
        const Float4 cf = simd::Load4 (curve_fraction + n);
        Float4 lo, hi;
        simd::GatherPairs (lut_xfade_in, j, lo, hi);
        const Float4 xfade_in = lo + cf * (hi - lo);
        simd::GatherPairs (lut_xfade_out, j, lo, hi);
        const Float4 xfade_out = lo + cf * (hi - lo);
        const Float4 out_l = xfade_in * ear_slots[0][1] + xfade_out * ear_slots[0][0];
        const Float4 out_r = xfade_in * ear_slots[1][1] + xfade_out * ear_slots[1][0];
        const Int4 frames = FrameWords4 (out_l, out_r);
        std::memcpy (words + n, &frames, sizeof (frames));
    }
    std::memcpy (output, words, sizeof (words));

    write_index_ = w0 + static_cast<int32_t> (kBlockSize) >= kTapeLength ? w0 + static_cast<int32_t> (kBlockSize) - kTapeLength
                                                                        : w0 + static_cast<int32_t> (kBlockSize);
}
} // namespace lumen
