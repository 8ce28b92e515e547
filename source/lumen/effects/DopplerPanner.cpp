#include "lumen/effects/DopplerPanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/blocks/TableRead.h"
#include "lumen/effects/TapeSplice.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/Words.h"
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
using simd::Int2;
using simd::LeftSlots;
using simd::Quantise4;
using simd::RightSlots;
using simd::SquareRoot4;
using simd::UInt4;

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
    return Int2{ before, at };
}

// The source's movement over a block: the x and y knobs ramping from the
// previous block's values, the orbit's rate (cycles per sample) and radius.
struct Path
{
    float x0, x_step, y0, y_step;
    float orbit_frequency;
    float radius;
};

// The block onto the tape at w0 on, ramping up from silence after the mode
// was entered; returns the ramp's gain.
LUMEN_STEP float Record (const ShortFrame* __restrict input, ShortFrame* __restrict tape, int32_t w0,
                         float write_gain)
{
    if (write_gain < 1.0f)
    {
        int32_t w = w0;
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            write_gain = std::min (1.0f, write_gain + kTapeSpliceStep);
            tape[w].l = static_cast<int16_t> (static_cast<float> (input[n].l) * write_gain);
            tape[w].r = static_cast<int16_t> (static_cast<float> (input[n].r) * write_gain);
            w = w + 1 == kTapeLength ? 0 : w + 1;
        }
        return write_gain;
    }
    const size_t first = std::min (kBlockSize, static_cast<size_t> (kTapeLength - w0));
    std::copy (input, input + first, tape + w0);
    std::copy (input + first, input + kBlockSize, tape);
    return write_gain;
}

// The source's path over the block: knob ramps and orbit phase straight from
// the sample index (the orbit runs below one turn per block). Returns the
// phase after the block.
LUMEN_STEP float SourcePath (const Path& path, float phase, float* xs, float* ys, float* phases)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float i = static_cast<float> (n);
        xs[n] = path.x_step == 0.0f ? path.x0 : path.x0 + (i + 1.0f) * path.x_step;
        ys[n] = path.y_step == 0.0f ? path.y0 : path.y0 + (i + 1.0f) * path.y_step;
        const float p = phase + i * path.orbit_frequency;
        phases[n] = p >= 1.0f ? p - 1.0f : p;
    }
    const float end = phase + kSteps * path.orbit_frequency;
    return end >= 1.0f ? end - 1.0f : end;
}

// Geometry, four samples a step: position on the orbit, distance, the
// angle's pan, as the followers' targets.
LUMEN_STEP void Geometry (const Path& path, const float* phases, const float* xs, const float* ys,
                          float* pan_target, float* distance_target)
{
    using simd::Float4;
    using simd::Int4;
    const float radius = path.radius;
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

        const Float4 source_x =
            simd::Min4 (simd::Max4 (radius * sine + simd::Load4 (xs + n) + 0.05f, simd::Splat4 (-1.0f)),
                        simd::Splat4 (1.0f));
        const Float4 source_y = simd::Min4 (
            simd::Max4 (radius * cosine + simd::Load4 (ys + n), simd::Splat4 (-1.0f)), simd::Splat4 (2.0f));
        const Float4 d = SquareRoot4 (source_x * source_x + source_y * source_y);
        // A source right at the listener has no direction; it is heard centred
        // rather than dividing by zero.
        const Int4 directed = d > 1e-6f;
        const Float4 q = simd::Select4 (
            directed, 0.5f * (1.0f + source_x / simd::Select4 (directed, d, simd::Splat4 (1.0f))),
            simd::Splat4 (0.5f));
        simd::Store4 (distance_target + n, d / DopplerPanner::kDistanceScale);

        // InterpolateUnit (lut_arcsin, q).
        const Float4 at = simd::Min4 (simd::Max4 (q * 256.0f, simd::Splat4 (0.0f)), simd::Splat4 (256.0f));
        Int4 j = simd::TruncateToInt4 (at);
        j = j > 255 ? Int4{ 255, 255, 255, 255 } : j;
        simd::GatherPairs (lut_arcsin, j, lo, hi);
        simd::Store4 (pan_target + n, lo + (at - simd::ToFloat4 (j)) * (hi - lo));
    }
}

// The two followers, four samples a step: each step's four values from the
// value before it and the four gaps to the targets, so the chain of
// dependent operations runs once per four samples and a follower on its
// target stays there exactly.
LUMEN_STEP void Follow (const float* pan_target, const float* distance_target, float& pan_state,
                        float& distance_state, float* pans, float* distances)
{
    using simd::Float4;
    constexpr float c = kSmoothing;
    constexpr float r = 1.0f - kSmoothing;
    const Float4 w0v = { c, c * r, c * r * r, c * r * r * r };
    const Float4 w1v = { 0.0f, c, c * r, c * r * r };
    const Float4 w2v = { 0.0f, 0.0f, c, c * r };
    const Float4 w3v = { 0.0f, 0.0f, 0.0f, c };
    Float4 pan = simd::Splat4 (pan_state);
    Float4 distance = simd::Splat4 (distance_state);
    for (size_t n = 0; n < kBlockSize; n += 4)
    {
        const Float4 pan_gap = simd::Load4 (pan_target + n) - pan;
        const Float4 distance_gap = simd::Load4 (distance_target + n) - distance;
        const Float4 next_pan = pan + ((w0v * simd::Splat4 (pan_gap[0]) + w1v * simd::Splat4 (pan_gap[1])) +
                                       (w2v * simd::Splat4 (pan_gap[2]) + w3v * simd::Splat4 (pan_gap[3])));
        const Float4 next_distance =
            distance + ((w0v * simd::Splat4 (distance_gap[0]) + w1v * simd::Splat4 (distance_gap[1])) +
                        (w2v * simd::Splat4 (distance_gap[2]) + w3v * simd::Splat4 (distance_gap[3])));
        simd::Store4 (pans + n, next_pan);
        simd::Store4 (distances + n, next_distance);
        pan = simd::Splat4 (next_pan[3]);
        distance = simd::Splat4 (next_distance[3]);
    }
    pan_state = pans[kBlockSize - 1];
    distance_state = distances[kBlockSize - 1];
}

// Where each ear reads: the frame `delay` frames behind the write index
// (and the fraction towards the one before), the attenuation by distance and
// the position on the crossfade curves of the angle.
struct EarReads
{
    alignas (16) int32_t index[2][kBlockSize];
    alignas (16) float fraction[2][kBlockSize];
    alignas (16) int32_t curve_index[kBlockSize];
    alignas (16) float curve_fraction[kBlockSize];
    alignas (16) float attenuations[kBlockSize];
};

LUMEN_STEP void PlanEars (int32_t w0, const float* pans, const float* distances, float max_delay, float k,
                          EarReads& ears)
{
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const int32_t w_raw = w0 + static_cast<int32_t> (n);
        const int32_t w = w_raw >= kTapeLength ? w_raw - kTapeLength : w_raw;
        const float p = pans[n];
        const float dist = distances[n];
        const float base = max_delay * dist;
        const float ear_l = DopplerPanner::kEarDelay * p;
        const float ear_r = -DopplerPanner::kEarDelay * p;
        const float delay_l = base + (p > 0.0f ? ear_l : 0.0f);
        const float delay_r = base + (p < 0.0f ? ear_r : 0.0f);
        ears.attenuations[n] = 1.0f + k * dist * dist;
        const int32_t whole_l = static_cast<int32_t> (delay_l);
        const int32_t whole_r = static_cast<int32_t> (delay_r);
        ears.fraction[0][n] = delay_l - static_cast<float> (whole_l);
        ears.fraction[1][n] = delay_r - static_cast<float> (whole_r);
        ears.index[0][n] = WrapBack (w - whole_l);
        ears.index[1][n] = WrapBack (w - whole_r);

        // InterpolateUnit's position, kept apart from its reads.
        float x_u = 0.5f * (1.0f + p) * 256.0f;
        x_u = x_u < 0.0f ? 0.0f : x_u > 256.0f ? 256.0f : x_u;
        int32_t j = static_cast<int32_t> (x_u);
        j = j > 255 ? 255 : j;
        ears.curve_index[n] = j;
        ears.curve_fraction[n] = x_u - static_cast<float> (j);
    }
}

// Each ear, four samples a step: the frame at its read and the one before it
// (one load of both), blended, each slot truncated, then attenuated by
// distance and truncated again; the slots crossfaded by the angle.
LUMEN_STEP void Listen (const ShortFrame* __restrict tape, const EarReads& ears,
                        ShortFrame* __restrict output)
{
    using simd::Float4;
    using simd::Int4;
    alignas (16) int32_t words[kBlockSize];
    for (size_t n = 0; n < kBlockSize; n += 4)
    {
        Float4 ear_slots[2][2]; // ear, slot (l, r)
        for (size_t e = 0; e < 2; ++e)
        {
            Int4 pairs[2];
            for (size_t i = 0; i < 4; i += 2)
                pairs[i / 2] =
                    __builtin_shufflevector (LoadFramePair (tape, ears.index[e][n + i]),
                                             LoadFramePair (tape, ears.index[e][n + i + 1]), 0, 1, 2, 3);
            // Lanes: the frames at the delay, and the frames before them.
            const Int4 at = __builtin_shufflevector (pairs[0], pairs[1], 1, 3, 5, 7);
            const Int4 before = __builtin_shufflevector (pairs[0], pairs[1], 0, 2, 4, 6);
            const Float4 f = simd::Load4 (ears.fraction[e] + n);
            const Float4 attenuation = simd::Load4 (ears.attenuations + n);
            const Float4 at_l = LeftSlots (at), at_r = RightSlots (at);
            const Float4 blend_l =
                simd::ToFloat4 (simd::TruncateToInt4 (at_l + f * (LeftSlots (before) - at_l)));
            const Float4 blend_r =
                simd::ToFloat4 (simd::TruncateToInt4 (at_r + f * (RightSlots (before) - at_r)));
            ear_slots[e][0] = simd::ToFloat4 (simd::TruncateToInt4 (blend_l / attenuation));
            ear_slots[e][1] = simd::ToFloat4 (simd::TruncateToInt4 (blend_r / attenuation));
        }
        Int4 j;
        std::memcpy (&j, ears.curve_index + n, sizeof (j));
        const Float4 cf = simd::Load4 (ears.curve_fraction + n);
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
                             const Parameters& previous, ShortFrame* __restrict tape,
                             ShortFrame* __restrict output)
{
    const size_t space =
        static_cast<size_t> (std::clamp (parameters.shape, 0, static_cast<int32_t> (kNumSpaces) - 1));
    constexpr float kSteps = static_cast<float> (kBlockSize);
    const float x0 = 2.0f * previous.knob1 - 1.0f;
    const float y0 = 2.0f * previous.timbre;
    const Path path = { x0,
                        (2.0f * parameters.knob1 - 1.0f - x0) / kSteps,
                        y0,
                        (2.0f * parameters.timbre - y0) / kSteps,
                        50.0f * parameters.drive[0] * parameters.drive[0] / static_cast<float> (kEngineRate),
                        parameters.drive[1] };

    // The recording depends on nothing but the input, and no read of this block
    // reaches a frame written later in it (the longest delay is far below a
    // tape length minus a block), so the whole block is put down first.
    const int32_t w0 = write_index_;
    write_gain_ = Record (input, tape, w0, write_gain_);

    float xs[kBlockSize], ys[kBlockSize], phases[kBlockSize];
    phase_ = SourcePath (path, phase_, xs, ys, phases);
    float pan_target[kBlockSize], distance_target[kBlockSize];
    Geometry (path, phases, xs, ys, pan_target, distance_target);
    float pans[kBlockSize], distances[kBlockSize];
    Follow (pan_target, distance_target, pan_, distance_, pans, distances);
    EarReads ears;
    PlanEars (w0, pans, distances, kMaxDelay[space], kAttenuation[space], ears);
    Listen (tape, ears, output);

    write_index_ = w0 + static_cast<int32_t> (kBlockSize) >= kTapeLength
                       ? w0 + static_cast<int32_t> (kBlockSize) - kTapeLength
                       : w0 + static_cast<int32_t> (kBlockSize);
}
} // namespace lumen
