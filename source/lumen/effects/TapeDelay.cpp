#include "lumen/effects/TapeDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/blocks/TableRead.h"
#include "lumen/effects/TapeSplice.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/Hermite.h"
#include "lumen/vector/SoftLimit.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/WideLanes.h"
#include "lumen/vector/Words.h"
#include "lumenkit/Random.h"

// Eight-lane vectors pass between the always-inlined steps of the wide copies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumen
{
namespace
{
typedef uint32_t UInt8 __attribute__ ((vector_size (32)));
}
} // namespace lumen

namespace lumen
{
namespace
{
constexpr int32_t kTapeLength = static_cast<int32_t> (kTapeFrames);

inline int32_t Wrap (int32_t i)
{
    return i < 0 ? i + kTapeLength : i >= kTapeLength ? i - kTapeLength : i;
}

// Wrap without a branch, for loops over whole blocks; i in [-L, 2L).
inline int32_t WrapLane (int32_t i)
{
    i += (i >> 31) & kTapeLength;
    return i - (((kTapeLength - 1 - i) >> 31) & kTapeLength);
}

inline float Speed (float knob)
{
    const float centred = 2.0f * knob - 1.0f;
    return centred * centred * centred;
}

inline float Distance (float knob)
{
    return static_cast<float> (TapeDelay::kMinDistance) +
           static_cast<float> (TapeDelay::kDistanceRange) * knob;
}

constexpr float kSpeedGlide = 0.007f;
constexpr double kDistanceGlide = 0.00002;

// (1 - kDistanceGlide)^(n + 1): how much of the distance glide's starting gap
// is left after each sample of a block.
struct GlideDecay
{
    double left[kBlockSize];
};

constexpr GlideDecay MakeGlideDecay()
{
    GlideDecay g{};
    double p = 1.0;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        p *= 1.0 - kDistanceGlide;
        g.left[n] = p;
    }
    return g;
}

constexpr GlideDecay kGlideDecay = MakeGlideDecay();

// The analog loop: a little noise, a 77 Hz high-pass, a low-pass that closes
// with the feedback (about 8000 * f Hz) and a biased soft saturation whose
// resting offset is taken out again, so that no DC enters the tape. Both
// filters keep their states as one multiply-add each per sample (the same
// filters, their updates solved for the state), so a sample's recursion does
// not wait on the output arithmetic or the low-pass division.
constexpr float kHighPassG = 0.0025132792f;
constexpr float kHighPassDamping = 0.997493f;
constexpr float kHighPassPole = (1.0f - kHighPassG) * kHighPassDamping;
constexpr float kHighPassInput = kHighPassG + (1.0f - kHighPassG) * kHighPassDamping * kHighPassG;
constexpr float kNoiseLevel = 0.002f;
constexpr float kBiasOffset = 0.09970469f; // SoftLimit (0.1)

inline float LowPassG (float f)
{
    constexpr float kPi = 3.14159265358979f;
    const float t = f / 12.0f;
    const float t2 = t * t;
    return t * (kPi + t2 * (10.108047f + t2 * 55.787388f));
}

// The low-pass coefficients of one feedback setting: the output's scale, and
// the state's own weight and its input's weight per sample.
struct LowPass
{
    float g, scale, pole, input;
};

inline LowPass LowPassFor (float f)
{
    const float g = LowPassG (f);
    const float scale = 1.0f / (1.0f + g);
    return { g, scale, (1.0f - g) * scale, 2.0f * g * scale };
}

inline float LoopGain (float f)
{
    return 1.4f * (1.1f * f * (2.0f - f));
}

// The loop's low-pass terms and gain at each of count feedback values.
inline void LoopCoefficients (const float* feedback, size_t count, float* g, float* scale, float* pole,
                              float* input, float* gain)
{
    for (size_t n = 0; n < count; ++n)
    {
        const LowPass lp = LowPassFor (feedback[n]);
        g[n] = lp.g;
        scale[n] = lp.scale;
        pole[n] = lp.pole;
        input[n] = lp.input;
        gain[n] = LoopGain (feedback[n]);
    }
}

inline float Saturate (float gain, float y)
{
    constexpr float kUnscale = 1.0f / 1.4f;
    return (SoftLimitUnclamped (gain * y + 0.1f) - kBiasOffset) * kUnscale;
}

inline float AnalogFeedbackWith (float read, float noise, const LowPass& lp, float gain,
                                 float& high_pass_state, float& low_pass_state)
{
    const float e = read + kNoiseLevel * noise;
    const float lp1 = (kHighPassG * e + high_pass_state) * kHighPassDamping;
    const float hp = e - lp1;
    high_pass_state = kHighPassPole * high_pass_state + kHighPassInput * e;
    const float y = (lp.g * hp + low_pass_state) * lp.scale;
    low_pass_state = lp.pole * low_pass_state + lp.input * hp;
    return Saturate (gain, y);
}

inline float AnalogFeedback (float read, float noise, float f, float& high_pass_state, float& low_pass_state)
{
    return AnalogFeedbackWith (read, noise, LowPassFor (f), LoopGain (f), high_pass_state, low_pass_state);
}

using simd::FrameWords4;
using simd::LeftSlots;
using simd::Quantise4;
using simd::RightSlots;
using simd::UInt4;

// A recursion over the block's left and right values side by side, two
// samples to a vector: s[i + 4] = c[i] s[i] + u[i] lane by lane, from s[0..3]
// on. The even and the odd vectors are two chains, each two vectors a step,
// so the chain of dependent operations is a quarter of the samples long.
inline void PairSteps (float* s, const float* c, const float* u)
{
    constexpr size_t kValues = 2 * kBlockSize;
    float cc[kValues - 8], w[kValues - 8];
    for (size_t i = 0; i < kValues - 8; ++i)
    {
        cc[i] = c[i + 4] * c[i];
        w[i] = c[i + 4] * u[i] + u[i + 4];
    }
    simd::Float4 even = simd::Load4 (s);
    simd::Float4 odd = simd::Load4 (c) * even + simd::Load4 (u);
    simd::Store4 (s + 4, odd);
    for (size_t i = 8; i < kValues; i += 8)
    {
        even = simd::Load4 (cc + i - 8) * even + simd::Load4 (w + i - 8);
        odd = simd::Load4 (cc + i - 4) * odd + simd::Load4 (w + i - 4);
        simd::Store4 (s + i, even);
        simd::Store4 (s + i + 4, odd);
    }
}

// PairSteps with one weight c for every lane and step.
inline void PairStepsHeld (float* s, float c, const float* u)
{
    constexpr size_t kValues = 2 * kBlockSize;
    const float cc = c * c;
    float w[kValues - 8];
    for (size_t i = 0; i < kValues - 8; ++i)
        w[i] = c * u[i] + u[i + 4];
    simd::Float4 even = simd::Load4 (s);
    simd::Float4 odd = c * even + simd::Load4 (u);
    simd::Store4 (s + 4, odd);
    for (size_t i = 8; i < kValues; i += 8)
    {
        even = cc * even + simd::Load4 (w + i - 8);
        odd = cc * odd + simd::Load4 (w + i - 4);
        simd::Store4 (s + i, even);
        simd::Store4 (s + i + 4, odd);
    }
}

// The generator's next count draws as GetFloat gives them, in order.
// Four consecutive states as the lanes of one vector, each lane jumping four
// steps at a time, so the draws do not wait on one another; the generator is
// left where count single steps leave it.
template <size_t count> inline void DrawNoise (lumenkit::Random& random, float* noise)
{
    static_assert (count % 4 == 0 && count >= 4, "whole groups of four");
    constexpr uint32_t kA = lumenkit::Random::kMultiplier;
    constexpr uint32_t kC = lumenkit::Random::kIncrement;
    constexpr uint32_t kA4 = kA * kA * kA * kA;
    constexpr uint32_t kC4 = kC * (1u + kA + kA * kA + kA * kA * kA);
    const uint32_t w0 = random.state() * kA + kC;
    const uint32_t w1 = w0 * kA + kC;
    const uint32_t w2 = w1 * kA + kC;
    const uint32_t w3 = w2 * kA + kC;
    UInt4 words = { w0, w1, w2, w3 };
    UInt4 last = words;
    for (size_t k = 0; k < count; k += 4)
    {
        // The word as a float, rounded once: both halves are exact, so is the
        // scaling of the upper one, and the sum rounds as the conversion would.
        const simd::Float4 high = simd::ToFloat4 (reinterpret_cast<simd::Int4> (words >> 16));
        const simd::Float4 low = simd::ToFloat4 (reinterpret_cast<simd::Int4> (words & 0xffffu));
        const simd::Float4 u = (high * 65536.0f + low) * (1.0f / 4294967296.0f);
        simd::Store4 (noise + k, simd::Min4 (u, simd::Splat4 (lumenkit::Random::kBelowOne)));
        last = words;
        words = words * kA4 + kC4;
    }
    random.Seed (last[3]);
}

// The analog loop of AnalogFeedback over a block, pulled apart: the noise and
// the knob-dependent terms first, then each filter's recursion, the two
// channels side by side, then the low-pass outputs and the saturation; with
// the feedback at rest its coefficients are held. Arrays hold left and right
// of each sample side by side. reads[n] is the read fed back at sample n;
// the loop's output plus the input goes to tape_l and tape_r.
template <bool ramps>
inline void AnalogLoop (const float* read_l, const float* read_r, const float* in_l, const float* in_r,
                        const float* feedbacks, float* tape_l, float* tape_r, float* high_pass_state,
                        float* low_pass_state, lumenkit::Random& random)
{
    constexpr size_t kValues = 2 * kBlockSize;
    float noise[kValues];
    DrawNoise<kValues> (random, noise);
    const LowPass held = LowPassFor (feedbacks[0]);
    const float held_gain = LoopGain (feedbacks[0]);
    float g2[kBlockSize], scale[kBlockSize], pole[kBlockSize], weight[kBlockSize], gain[kBlockSize];
    if (ramps)
        LoopCoefficients (feedbacks, kBlockSize, g2, scale, pole, weight, gain);
    float e[kValues + 4]; // the last values only pad the loops below to whole vectors
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        e[2 * n] = read_l[n] + kNoiseLevel * noise[2 * n];
        e[2 * n + 1] = read_r[n] + kNoiseLevel * noise[2 * n + 1];
    }
    std::fill (e + kValues, e + kValues + 4, 0.0f);

    // Each recursion two samples a step: s[n + 2] = c[n] s[n] + u[n], so a
    // vector holds two samples of both channels.
    float s1s[kValues], hp[kValues + 4], s2s[kValues];
    {
        float u[kValues];
        for (size_t i = 0; i < kValues; ++i)
            u[i] = (kHighPassPole * kHighPassInput) * e[i] + kHighPassInput * e[i + 2];
        s1s[0] = high_pass_state[0];
        s1s[1] = high_pass_state[1];
        s1s[2] = kHighPassPole * s1s[0] + kHighPassInput * e[0];
        s1s[3] = kHighPassPole * s1s[1] + kHighPassInput * e[1];
        PairStepsHeld (s1s, kHighPassPole * kHighPassPole, u);
        high_pass_state[0] = kHighPassPole * s1s[kValues - 2] + kHighPassInput * e[kValues - 2];
        high_pass_state[1] = kHighPassPole * s1s[kValues - 1] + kHighPassInput * e[kValues - 1];
    }
    for (size_t i = 0; i < kValues; ++i)
        hp[i] = e[i] - (kHighPassG * e[i] + s1s[i]) * kHighPassDamping;
    std::fill (hp + kValues, hp + kValues + 4, 0.0f);
    {
        const float pole_0 = ramps ? pole[0] : held.pole;
        const float weight_0 = ramps ? weight[0] : held.input;
        s2s[0] = low_pass_state[0];
        s2s[1] = low_pass_state[1];
        s2s[2] = pole_0 * s2s[0] + weight_0 * hp[0];
        s2s[3] = pole_0 * s2s[1] + weight_0 * hp[1];
        float u[kValues];
        if (ramps)
        {
            float c[kValues];
            for (size_t n = 0; n + 1 < kBlockSize; ++n)
            {
                const float carried = pole[n + 1] * weight[n];
                c[2 * n] = c[2 * n + 1] = pole[n + 1] * pole[n];
                u[2 * n] = carried * hp[2 * n] + weight[n + 1] * hp[2 * n + 2];
                u[2 * n + 1] = carried * hp[2 * n + 1] + weight[n + 1] * hp[2 * n + 3];
            }
            PairSteps (s2s, c, u);
        }
        else
        {
            const float carried = held.pole * held.input;
            for (size_t i = 0; i < kValues; ++i)
                u[i] = carried * hp[i] + held.input * hp[i + 2];
            PairStepsHeld (s2s, held.pole * held.pole, u);
        }
        constexpr size_t kLast = kBlockSize - 1;
        const float pole_last = ramps ? pole[kLast] : held.pole;
        const float weight_last = ramps ? weight[kLast] : held.input;
        low_pass_state[0] = pole_last * s2s[2 * kLast] + weight_last * hp[2 * kLast];
        low_pass_state[1] = pole_last * s2s[2 * kLast + 1] + weight_last * hp[2 * kLast + 1];
    }
    if (ramps)
    {
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float g = g2[n];
            const float y_l = (g * hp[2 * n] + s2s[2 * n]) * scale[n];
            const float y_r = (g * hp[2 * n + 1] + s2s[2 * n + 1]) * scale[n];
            tape_l[n] = in_l[n] + Saturate (gain[n], y_l);
            tape_r[n] = in_r[n] + Saturate (gain[n], y_r);
        }
    }
    else
    {
        float fed[kValues];
        for (size_t i = 0; i < kValues; ++i)
            fed[i] = Saturate (held_gain, (held.g * hp[i] + s2s[i]) * held.scale);
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            tape_l[n] = in_l[n] + fed[2 * n];
            tape_r[n] = in_r[n] + fed[2 * n + 1];
        }
    }
}

#if LUMEN_WIDE
// AnalogLoop compiled for AVX2: its loops over the block's values become
// eight-lane loops with the same operations per value, its four-lane steps
// keep their lanes (the noise words multiply in one instruction).
template <bool ramps>
LUMEN_WIDE_TARGET __attribute__ ((flatten)) void
AnalogLoopWide (const float* read_l, const float* read_r, const float* in_l, const float* in_r,
                const float* feedbacks, float* tape_l, float* tape_r, float* high_pass_state,
                float* low_pass_state, lumenkit::Random& random)
{
    AnalogLoop<ramps> (read_l, read_r, in_l, in_r, feedbacks, tape_l, tape_r, high_pass_state, low_pass_state,
                       random);
}
#endif

// AnalogLoop, in its AVX2 copy where the processor has it.
template <bool ramps>
inline void RunAnalogLoop (const float* read_l, const float* read_r, const float* in_l, const float* in_r,
                           const float* feedbacks, float* tape_l, float* tape_r, float* high_pass_state,
                           float* low_pass_state, lumenkit::Random& random)
{
#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        AnalogLoopWide<ramps> (read_l, read_r, in_l, in_r, feedbacks, tape_l, tape_r, high_pass_state,
                               low_pass_state, random);
        return;
    }
#endif
    AnalogLoop<ramps> (read_l, read_r, in_l, in_r, feedbacks, tape_l, tape_r, high_pass_state, low_pass_state,
                       random);
}

static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
               "frames are split as l in the low half, r in the high");
static_assert (sizeof (ShortFrame) == 4, "a frame is one 32-bit word");

// The four frames around a read at i1 (from i1 - 1), one word each.
inline simd::Int4 LoadFourFrames (const ShortFrame* tape, int32_t i1)
{
    simd::Int4 v;
    if (__builtin_expect (i1 >= 1 && i1 + 2 < kTapeLength, 1))
        std::memcpy (&v, tape + i1 - 1, sizeof (v));
    else
    {
        const ShortFrame frames[4] = { tape[Wrap (i1 - 1)], tape[i1], tape[Wrap (i1 + 1)],
                                       tape[Wrap (i1 + 2)] };
        std::memcpy (&v, frames, sizeof (v));
    }
    return v;
}

// The block's input frames as floats, ShortToFloat's law four frames at a
// time (the division by 32768 is a multiplication by its exact inverse).
inline void InputFloats (const ShortFrame* input, float* in_l, float* in_r)
{
    for (size_t n = 0; n < kBlockSize; n += 4)
    {
        simd::Int4 words;
        std::memcpy (&words, input + n, sizeof (words));
        simd::Store4 (in_l + n, LeftSlots (words) * (1.0f / 32768.0f));
        simd::Store4 (in_r + n, RightSlots (words) * (1.0f / 32768.0f));
    }
}

// The wet level's crossfade curves, per sample.
inline void Crossfades (const float* levels, bool level_ramps, float level, float* xfade_in, float* xfade_out)
{
    if (level_ramps)
    {
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            xfade_in[n] = InterpolateUnit (lut_xfade_in, levels[n]);
            xfade_out[n] = InterpolateUnit (lut_xfade_out, levels[n]);
        }
    }
    else
    {
        std::fill (xfade_in, xfade_in + kBlockSize, InterpolateUnit (lut_xfade_in, level));
        std::fill (xfade_out, xfade_out + kBlockSize, InterpolateUnit (lut_xfade_out, level));
    }
}

// Four output frames: input and reads crossfaded by the wet level, the analog
// type's through its soft limit.
template <bool analog>
inline void MixFour (const float* in_l, const float* in_r, const float* d_l, const float* d_r,
                     const float* xfade_in, const float* xfade_out, ShortFrame* output)
{
    using simd::Load4;
    simd::Float4 out_l = Load4 (in_l) * Load4 (xfade_out) + Load4 (d_l) * Load4 (xfade_in);
    simd::Float4 out_r = Load4 (in_r) * Load4 (xfade_out) + Load4 (d_r) * Load4 (xfade_in);
    if (analog)
    {
        out_l = simd::SoftLimitUnclamped4 (out_l);
        out_r = simd::SoftLimitUnclamped4 (out_r);
    }
    const simd::Int4 frames = FrameWords4 (out_l * 32768.0f, out_r * 32768.0f);
    std::memcpy (output, &frames, sizeof (frames));
}

#if LUMEN_WIDE
// MixFour for eight frames, with the wet level at rest: the same operations
// lane by lane (the analog type's soft limit as SoftLimitUnclamped4 has it).
template <bool analog>
LUMEN_WIDE_TARGET LUMEN_STEP void MixEight (const float* in_l, const float* in_r, const float* d_l,
                                            const float* d_r, simd::Float8 xfade_in, simd::Float8 xfade_out,
                                            ShortFrame* output)
{
    using simd::Float8;
    using simd::LoadV;
    Float8 out_l = LoadV<Float8> (in_l) * xfade_out + LoadV<Float8> (d_l) * xfade_in;
    Float8 out_r = LoadV<Float8> (in_r) * xfade_out + LoadV<Float8> (d_r) * xfade_in;
    if (analog)
    {
        out_l = out_l * (27.0f + out_l * out_l) / (27.0f + 9.0f * out_l * out_l);
        out_r = out_r * (27.0f + out_r * out_r) / (27.0f + 9.0f * out_r * out_r);
    }
    const UInt8 low = reinterpret_cast<UInt8> (simd::QuantiseV<Float8> (out_l * 32768.0f)) & 0xffffu;
    const UInt8 words = low | (reinterpret_cast<UInt8> (simd::QuantiseV<Float8> (out_r * 32768.0f)) << 16);
    std::memcpy (output, &words, sizeof (words));
}

template <bool analog>
LUMEN_WIDE_TARGET void MixOutRestingWide (const float* in_l, const float* in_r, const float* d_l,
                                          const float* d_r, float xfade_in, float xfade_out,
                                          ShortFrame* output)
{
    constexpr size_t kWhole = kBlockSize / 8 * 8;
    const simd::Float8 in8 = simd::SplatV<simd::Float8> (xfade_in);
    const simd::Float8 out8 = simd::SplatV<simd::Float8> (xfade_out);
    for (size_t n = 0; n < kWhole; n += 8)
        MixEight<analog> (in_l + n, in_r + n, d_l + n, d_r + n, in8, out8, output + n);
    const float ins[4] = { xfade_in, xfade_in, xfade_in, xfade_in };
    const float outs[4] = { xfade_out, xfade_out, xfade_out, xfade_out };
    for (size_t n = kWhole; n < kBlockSize; n += 4)
        MixFour<analog> (in_l + n, in_r + n, d_l + n, d_r + n, ins, outs, output + n);
}
#endif

// The block's output.
template <bool analog>
inline void MixOut (const float* in_l, const float* in_r, const float* d_l, const float* d_r,
                    const float* levels, bool level_ramps, float level, ShortFrame* output)
{
#if LUMEN_WIDE
    if (!level_ramps && simd::WideLanes())
    {
        MixOutRestingWide<analog> (in_l, in_r, d_l, d_r, InterpolateUnit (lut_xfade_in, level),
                                   InterpolateUnit (lut_xfade_out, level), output);
        return;
    }
#endif
    float xfade_in[kBlockSize], xfade_out[kBlockSize];
    Crossfades (levels, level_ramps, level, xfade_in, xfade_out);
    for (size_t n = 0; n < kBlockSize; n += 4)
        MixFour<analog> (in_l + n, in_r + n, d_l + n, d_r + n, xfade_in + n, xfade_out + n, output + n);
}

// Reads at four samples: whole frames and fractions of the read positions
// and the fades in, the reads out. Each read is one load of its four frames,
// turned so that the lanes are the four samples.
// With clear set, every read is known to keep clear of the tape's ends.
template <bool clear>
inline void ReadFour (const ShortFrame* tape, const int32_t* whole, const float* fraction, const float* fades,
                      float* d_l, float* d_r)
{
    simd::Int4 words[4];
    for (size_t k = 0; k < 4; ++k)
    {
        if (clear)
            std::memcpy (&words[k], tape + whole[k] - 1, sizeof (words[k]));
        else
            words[k] = LoadFourFrames (tape, whole[k]);
    }
    const simd::Int4 a = __builtin_shufflevector (words[0], words[1], 0, 4, 1, 5);
    const simd::Int4 b = __builtin_shufflevector (words[0], words[1], 2, 6, 3, 7);
    const simd::Int4 c = __builtin_shufflevector (words[2], words[3], 0, 4, 1, 5);
    const simd::Int4 d = __builtin_shufflevector (words[2], words[3], 2, 6, 3, 7);
    const simd::Int4 x0 = __builtin_shufflevector (a, c, 0, 1, 4, 5);
    const simd::Int4 x1 = __builtin_shufflevector (a, c, 2, 3, 6, 7);
    const simd::Int4 x2 = __builtin_shufflevector (b, d, 0, 1, 4, 5);
    const simd::Int4 x3 = __builtin_shufflevector (b, d, 2, 3, 6, 7);
    const simd::Float4 tn = simd::Load4 (fraction);
    const simd::Float4 q = simd::Load4 (fades);
    simd::Store4 (d_l, q * Hermite (LeftSlots (x0), LeftSlots (x1), LeftSlots (x2), LeftSlots (x3), tn));
    simd::Store4 (d_r, q * Hermite (RightSlots (x0), RightSlots (x1), RightSlots (x2), RightSlots (x3), tn));
}

// ReadFour for reads that may meet frames stored a few samples before: each
// frame is loaded on its own, as it was stored, so that the load takes it
// straight from the store. The reads keep clear of the tape's ends.
inline void ReadFourFrameByFrame (const ShortFrame* tape, const int32_t* whole, const float* fraction,
                                  const float* fades, float* d_l, float* d_r, simd::Float4& read_l,
                                  simd::Float4& read_r)
{
    const auto frame = [tape] (int32_t i)
    {
        int32_t word;
        std::memcpy (&word, tape + i, sizeof (word));
        return word;
    };
    simd::Int4 x[4];
    for (int32_t k = 0; k < 4; ++k)
        x[k] = simd::Int4{ frame (whole[0] + k - 1), frame (whole[1] + k - 1), frame (whole[2] + k - 1),
                           frame (whole[3] + k - 1) };
    const simd::Float4 tn = simd::Load4 (fraction);
    const simd::Float4 q = simd::Load4 (fades);
    read_l = q * Hermite (LeftSlots (x[0]), LeftSlots (x[1]), LeftSlots (x[2]), LeftSlots (x[3]), tn);
    read_r = q * Hermite (RightSlots (x[0]), RightSlots (x[1]), RightSlots (x[2]), RightSlots (x[3]), tn);
    simd::Store4 (d_l, read_l);
    simd::Store4 (d_r, read_r);
}

// The four inputs up to each of four samples, from the three before the
// first (the last lanes of `before`) and the four samples' own.
inline void HistoryWindows (simd::Float4 before, simd::Float4 own, simd::Float4* x)
{
    x[0] = __builtin_shufflevector (before, own, 1, 2, 3, 4);
    x[1] = __builtin_shufflevector (before, own, 2, 3, 4, 5);
    x[2] = __builtin_shufflevector (before, own, 3, 4, 5, 6);
    x[3] = own;
}

} // namespace

// The block's head movements, planned before any sound is touched: they
// depend on the knobs alone. The arrays marked padded have room for one
// vector past the block, for the steps of close heads.
struct TapeHeadPlan
{
    int32_t direction;                            // +1 forwards, -1 backwards: one direction over the block
    int32_t flip;                                 // 0 forwards, -1 backwards
    int32_t z0;                                   // the write position at the start of the block
    alignas (16) float rates[kBlockSize];         // |speed| held to 0.001 .. 1
    alignas (16) float increments[kBlockSize];    // 1 / rate: write phase per sample
    alignas (16) float fades[kBlockSize + 4];     // the read's fade near a stop, over 32768 (padded)
    alignas (16) float write_h[kBlockSize + 4];   // the write phase a sample starts with (padded)
    alignas (16) float phases[kBlockSize];        // the write phase after the sample
    alignas (16) int32_t writes[kBlockSize];      // 1 where the sample puts a frame on the tape
    alignas (16) int32_t counts[kBlockSize];      // frames written up to and with the sample
    alignas (16) int32_t writers[kBlockSize + 8]; // the writing samples in order (padded with 0)
    int32_t count;                                // frames written in the block
    float end_phase;                              // the write phase after the block
    alignas (16) float read_at[kBlockSize + 4];   // read positions (padded)
    alignas (
        16) int32_t lows[kBlockSize]; // first frame each read meets, as an offset along the travel from z0
    int32_t meets;                    // whether some read meets a frame written in this block
    bool reads_clear = false;         // every read's four frames lie within the tape, none across its ends
    alignas (16) float write_phases[kBlockSize + 8]; // the write phase of each write, in order (padded)
    alignas (16) float write_gains[kBlockSize + 4];  // the entry ramp per sample (padded)
    float end_write_gain;
    bool gain_ramps; // whether the entry ramp runs in this block (else every gain is 1)

    // An offset along the direction of travel, by a sign flip rather than a
    // multiplication (which the baseline vector instructions lack).
    int32_t Along (int32_t x) const { return (x ^ flip) - flip; }
};

namespace
{

// One direction for the whole block, or false where the tape stops and turns
// within it (that block goes sample by sample). The frames written so far are
// then one run from the first write position.
LUMEN_STEP bool PlanDirection (const float* speeds, TapeHeadPlan& plan)
{
    int32_t forwards = 0, backwards = 0;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        forwards += speeds[n] > 0.0f;
        backwards += speeds[n] <= 0.0f;
    }
    if (forwards != 0 && backwards != 0)
        return false;
    plan.direction = forwards != 0 ? 1 : -1;
    plan.flip = plan.direction > 0 ? 0 : -1;
    return true;
}

// The tape's rate, the write phase's increment and the read's fade near a stop.
LUMEN_STEP void PlanRates (const float* speeds, bool speed_rests, TapeHeadPlan& plan)
{
    for (size_t n = 0; n < (speed_rests ? 1 : kBlockSize); ++n)
    {
        const float sp = speeds[n];
        float a = sp < 0.0f ? -sp : sp;
        a = a > 0.001f ? a : 0.001f;
        a = a < 1.0f ? a : 1.0f;
        plan.rates[n] = a;
        plan.increments[n] = 1.0f / a;
        const float fade = a * 100.0f < 1.0f ? a * 100.0f : 1.0f;
        plan.fades[n] = fade * fade / 32768.0f;
    }
    if (speed_rests)
    {
        std::fill (plan.rates + 1, plan.rates + kBlockSize, plan.rates[0]);
        std::fill (plan.increments + 1, plan.increments + kBlockSize, plan.increments[0]);
        std::fill (plan.fades + 1, plan.fades + kBlockSize, plan.fades[0]);
    }
}

// The writers past the count name sample 0: the write pass works them in its
// last vector, and never stores them.
LUMEN_STEP void PadWriters (TapeHeadPlan& plan)
{
    for (int32_t i = 0; i < 8; ++i)
    {
        plan.writers[plan.count + i] = 0;
        plan.write_phases[plan.count + i] = 0.0f;
    }
}

// The grid of a steady tape (see PlanWritesOnGrid), in units of which its
// phase is a whole number.
struct PhaseGrid
{
    int32_t shift; // log2 of the units per frame
    int32_t frame; // units per frame
    int32_t step;  // the increment in units
    int32_t start; // the starting phase in units
    float grid;    // the unit as a fraction of a frame
};

LUMEN_STEP bool FindPhaseGrid (float h, float increment, PhaseGrid& g)
{
    if (!(h >= 0.0f && h < increment))
        return false;
    // increment is 1 to 1000, so the sum below 1001 sets a grid of 2^-22 to 2^-13.
    const float top = increment + 1.0f;
    uint32_t top_bits;
    std::memcpy (&top_bits, &top, sizeof (top_bits));
    g.shift = 150 - static_cast<int32_t> (top_bits >> 23);
    const uint32_t scale_bits = static_cast<uint32_t> (127 + g.shift) << 23;
    const uint32_t grid_bits = static_cast<uint32_t> (127 - g.shift) << 23;
    float scale;
    std::memcpy (&scale, &scale_bits, sizeof (scale));
    std::memcpy (&g.grid, &grid_bits, sizeof (g.grid));
    const float increment_units = increment * scale; // exact: a power of two
    const float start_units = h * scale;
    if (increment_units != static_cast<float> (static_cast<int32_t> (increment_units)) ||
        start_units != static_cast<float> (static_cast<int32_t> (start_units)))
        return false;
    g.step = static_cast<int32_t> (increment_units);
    g.frame = 1 << g.shift;
    g.start = static_cast<int32_t> (start_units);
    return true;
}

// The frames of a steady tape on its grid, one after another: the k-th is
// written at the sample where start + k steps passes below one frame,
// (start + k step) / frame rounded down, at the phase left over.
LUMEN_STEP void PlanWritesPerFrame (const PhaseGrid& g, TapeHeadPlan& plan)
{
    using simd::Int4;
    const simd::Float4 grid4 = simd::Splat4 (g.grid);
    const Int4 ks = Int4{ 0, 1, 2, 3 } * g.step + g.start;
    for (int32_t k = 0; k < static_cast<int32_t> (kBlockSize); k += 4)
    {
        const Int4 sums = ks + k * g.step;
        const Int4 writers = sums >> g.shift;
        std::memcpy (plan.writers + k, &writers, sizeof (writers));
        simd::Store4 (plan.write_phases + k, simd::ToFloat4 (sums & (g.frame - 1)) * grid4);
    }
    const int32_t room = static_cast<int32_t> (kBlockSize) * g.frame - g.start;
    plan.count = room > 0 ? (room + g.step - 1) / g.step : 0;
    plan.end_phase =
        static_cast<float> (g.start + plan.count * g.step - static_cast<int32_t> (kBlockSize) * g.frame) *
        g.grid;
    PadWriters (plan);
}

// Four samples of a steady tape on its grid from a start of x units (in every
// lane): the phase each starts with and has after it, and the frames written
// up to and with each, counting on from count (in every lane). Then x and
// count move on past the four. A start less up to three frames comes back to
// [0, step) by at most `rounds` steps (three at most, fewer for slower tapes),
// one per frame written on the way.
struct FourPhases
{
    simd::Int4 before, after, counts, writing;
};

template <int rounds> LUMEN_STEP FourPhases StepFour (const PhaseGrid& g, simd::Int4& x, simd::Int4& count)
{
    using simd::Int4;
    const Int4 behind = Int4{ 0, 1, 2, 3 } << g.shift;
    Int4 y = x - behind;
    Int4 written = count;
    for (int32_t r = 0; r < rounds; ++r)
    {
        const Int4 below = y >> 31;
        y += below & g.step;
        written -= below;
    }
    FourPhases f;
    f.before = y;
    f.writing = y < g.frame;
    f.after = y + (f.writing & g.step) - g.frame;
    f.counts = written - f.writing;
    x = __builtin_shufflevector (f.after, f.after, 3, 3, 3, 3);
    count = __builtin_shufflevector (f.counts, f.counts, 3, 3, 3, 3);
    return f;
}

// How many steps at most bring a start less three frames back to [0, step).
LUMEN_STEP int32_t LaneRounds (const PhaseGrid& g)
{
    return (3 * g.frame + g.step - 1) / g.step;
}

// A steady tape whose increment and starting phase are whole multiples of the
// grid of the largest sum the phase makes (below increment + 1): every sum
// and difference of the phase is then exact, so in units of that grid the
// phase a sample starts with is (x0 - n units of a frame) brought into
// [0, increment) by whole increments, one per frame written, and a sample
// writes where it starts below one frame. Four samples at a time from a
// running start, with the same values as the sample-by-sample steps. False
// (nothing planned) where the grid does not hold.
LUMEN_STEP bool PlanWritesOnGrid (float h, TapeHeadPlan& plan)
{
    PhaseGrid g;
    if (!FindPhaseGrid (h, plan.increments[0], g))
        return false;
    const simd::Float4 grid4 = simd::Splat4 (g.grid);
    simd::Int4 x = simd::Int4{} + g.start, count = {};
    for (size_t n = 0; n < kBlockSize; n += 4)
    {
        const FourPhases f = StepFour<3> (g, x, count);
        const simd::Int4 writes = f.writing & 1;
        std::memcpy (plan.writes + n, &writes, sizeof (writes));
        std::memcpy (plan.counts + n, &f.counts, sizeof (f.counts));
        simd::Store4 (plan.write_h + n, simd::ToFloat4 (f.before) * grid4);
        simd::Store4 (plan.phases + n, simd::ToFloat4 (f.after) * grid4);
    }
    PlanWritesPerFrame (g, plan);
    return true;
}

// The write head: at most one frame per sample (the tape never runs faster
// than the engine rate, so increments are at least 1). counts[n] frames are
// written up to and with sample n; a sample that writes puts its frame at
// the write phase it starts with.
LUMEN_STEP void PlanWrites (float h, bool speed_rests, TapeHeadPlan& plan)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    // A steady tape near full speed writes a frame at every sample, the phase
    // moving on by increment - 1 each time. The phase lies on the grid of
    // 2^-23 (it is always a sum below 2 less 1), so is that step, and while
    // the phase stays below 1 every one of those sums is exact: the phases
    // then follow from the sample index, to the bit.
    const float step = plan.increments[0] - 1.0f;
    const float last = h + kSteps * step;
    const float grid = h * 8388608.0f;
    if (speed_rests && plan.increments[0] < 2.0f && last < 1.0f &&
        static_cast<float> (static_cast<int32_t> (grid)) == grid)
    {
        for (int32_t n = 0; n < static_cast<int32_t> (kBlockSize); ++n)
        {
            const float i = static_cast<float> (n);
            plan.write_h[n] = h + i * step;
            plan.phases[n] = h + (i + 1.0f) * step;
            plan.writes[n] = 1;
            plan.counts[n] = n + 1;
            plan.writers[n] = n;
            plan.write_phases[n] = plan.write_h[n];
        }
        plan.count = static_cast<int32_t> (kBlockSize);
        plan.end_phase = last;
        PadWriters (plan);
        return;
    }
    if (speed_rests && PlanWritesOnGrid (h, plan))
        return;
    // The writing pattern of a steady tape repeats, so a branch here is well
    // predicted and keeps the comparison out of the chain of phase updates.
    int32_t count = 0;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        plan.write_h[n] = h;
        int32_t writing = 0;
        if (h < 1.0f)
        {
            h += plan.increments[n];
            writing = 1;
            plan.writers[count] = static_cast<int32_t> (n);
            plan.write_phases[count] = plan.write_h[n];
        }
        h -= 1.0f;
        count += writing;
        plan.writes[n] = writing;
        plan.counts[n] = count;
        plan.phases[n] = h;
    }
    plan.count = count;
    plan.end_phase = h;
    PadWriters (plan);
}

// The read head, distance frames behind the write head, and whether a read
// meets a frame written earlier in this block; four samples at a time, each
// lane doing the scalar law's operations in its order. With far_apart (see
// HeadsFarApart) no read can meet one, and the read positions alone are found.
template <bool far_apart> LUMEN_STEP void PlanReads (const float* distances, TapeHeadPlan& plan)
{
    using simd::Float4;
    using simd::Int4;
    using simd::Load4;
    const Int4 z0 = Int4{} + plan.z0;
    const Int4 flip = Int4{} + plan.flip;
    const Int4 length = Int4{} + kTapeLength;
    const Float4 signed_direction = simd::Splat4 (static_cast<float> (plan.direction));
    const Float4 tape_length = simd::Splat4 (static_cast<float> (kTapeLength));
    const Int4 low_offset = Int4{} + (plan.direction > 0 ? 1 : 2);
    Int4 meets = {};
    Int4 clear = Int4{} - 1;
    for (size_t n = 0; n < kBlockSize; n += 4)
    {
        Int4 counts;
        std::memcpy (&counts, plan.counts + n, sizeof (counts));
        // The write position after the sample, wrapped once either way.
        Int4 head = z0 + ((counts ^ flip) - flip);
        head += (head >> 31) & length;
        head -= ((length - 1 - head) >> 31) & length;
        // Within one tape length of the range: a single wrap each way at most.
        Float4 p = simd::ToFloat4 (head) -
                   signed_direction * Load4 (plan.phases + n) * Load4 (plan.rates + n) -
                   Load4 (distances + n);
        p = simd::Select4 (p < 0.0f, p + tape_length, p);
        p = simd::Select4 (p >= tape_length, p - tape_length, p);
        simd::Store4 (plan.read_at + n, p);
        clear &= (p >= 1.0f) & (p < static_cast<float> (kTapeLength - 3));
        if (far_apart)
            continue;
        // The four frames around the read, as offsets along the direction of
        // travel from the first write position, in (-L/2, L/2]; the frames
        // written so far are the offsets 0 to counts[n] - 1.
        Int4 first = ((simd::TruncateToInt4 (p) - z0) ^ flip) - flip;
        first -= (first > kTapeLength / 2) & length;
        first += (first <= -kTapeLength / 2) & length;
        const Int4 low = first - low_offset;
        std::memcpy (plan.lows + n, &low, sizeof (low));
        meets |= (low < counts) & (low + 3 >= 0) & (counts > 0);
    }
    plan.meets = (meets[0] | meets[1] | meets[2] | meets[3]) != 0 ? 1 : 0;
    plan.reads_clear = (clear[0] & clear[1] & clear[2] & clear[3]) != 0;
}

// Whether the heads stay far enough apart over the block that no read can
// meet a frame written in it, on a resting tape whose phase starts below its
// increment: the written frames lie within a block of the write position,
// each read (its phase times the rate at most a frame) within a block and four
// frames of the distance behind it, so distances of 70 to L - 70 frames keep
// them apart (PlanReads would find no meeting either).
LUMEN_STEP bool HeadsFarApart (const float* distances, bool distance_rests)
{
    constexpr float kNear = 70.0f, kFar = static_cast<float> (kTapeLength) - 70.0f;
    if (distance_rests)
        return distances[0] >= kNear && distances[0] <= kFar;
    int32_t apart = 1;
    for (size_t n = 0; n < kBlockSize; ++n)
        apart &= (distances[n] >= kNear) & (distances[n] <= kFar);
    return apart != 0;
}

// The last lane in every lane.
LUMEN_STEP simd::Int4 LastLane (simd::Int4 v)
{
    return __builtin_shufflevector (v, v, 3, 3, 3, 3);
}

#if LUMEN_WIDE
LUMEN_STEP simd::Int8 LastLane (simd::Int8 v)
{
    return __builtin_shufflevector (v, v, 7, 7, 7, 7, 7, 7, 7, 7);
}
#endif

// The read positions of one vector of samples from n on, from a start of x
// units and count frames written before (in every lane), which then move on
// past the vector: StepFour's phases and PlanReads' law, lane by lane. A start
// less up to one vector of frames comes back to [0, step) by at most `rounds`
// steps. clear keeps whether every read so far stays clear of the tape's ends.
template <typename V, int rounds>
LUMEN_STEP void SteadyReadsAt (const PhaseGrid& g, const float* distances, TapeHeadPlan& plan, size_t n,
                               simd::IntOf<V>& x, simd::IntOf<V>& count, simd::IntOf<V>& clear)
{
    typedef simd::IntOf<V> I;
    I lanes;
    for (size_t l = 0; l < simd::kLanesOf<V>; ++l)
        lanes[l] = static_cast<int32_t> (l);
    I y = x - (lanes << g.shift);
    I written = count;
    for (int32_t r = 0; r < rounds; ++r)
    {
        const I below = y >> 31;
        y += below & g.step;
        written -= below;
    }
    const I writing = y < g.frame;
    const I after = y + (writing & g.step) - g.frame;
    const I counts = written - writing;
    x = LastLane (after);
    count = LastLane (counts);

    const I length = I{} + kTapeLength;
    I head = plan.z0 + ((counts ^ plan.flip) - plan.flip);
    head += (head >> 31) & length;
    head -= ((length - 1 - head) >> 31) & length;
    const V tape_length = simd::SplatV<V> (static_cast<float> (kTapeLength));
    V p = simd::ToFloatV<V> (head) -
          simd::SplatV<V> (static_cast<float> (plan.direction)) *
              (simd::ToFloatV<V> (after) * simd::SplatV<V> (g.grid)) * simd::SplatV<V> (plan.rates[0]) -
          simd::LoadV<V> (distances + n);
    p = simd::SelectV<V> (p < 0.0f, p + tape_length, p);
    p = simd::SelectV<V> (p >= tape_length, p - tape_length, p);
    simd::StoreV (plan.read_at + n, p);
    clear &= (p >= 1.0f) & (p < static_cast<float> (kTapeLength - 3));
}

// The read positions of heads far apart on a steady tape on its grid, four
// samples at a time.
template <int rounds>
LUMEN_STEP void PlanSteadyReads (const PhaseGrid& g, const float* distances, TapeHeadPlan& plan)
{
    simd::Int4 clear = simd::Int4{} - 1;
    simd::Int4 x = simd::Int4{} + g.start, count = {};
    for (size_t n = 0; n < kBlockSize; n += 4)
        SteadyReadsAt<simd::Float4, rounds> (g, distances, plan, n, x, count, clear);
    plan.reads_clear = (clear[0] & clear[1] & clear[2] & clear[3]) != 0;
}

#if LUMEN_WIDE
// PlanSteadyReads eight samples at a time (a start less up to seven frames
// takes up to seven steps back), the last four four at a time.
template <int rounds>
LUMEN_WIDE_TARGET LUMEN_STEP void PlanSteadyReadsEight (const PhaseGrid& g, const float* distances,
                                                        TapeHeadPlan& plan)
{
    constexpr size_t kWhole = kBlockSize / 8 * 8;
    simd::Int8 clear = simd::Int8{} - 1;
    simd::Int8 x = simd::Int8{} + g.start, count = {};
    for (size_t n = 0; n < kWhole; n += 8)
        SteadyReadsAt<simd::Float8, rounds> (g, distances, plan, n, x, count, clear);
    simd::Int4 clear_tail = simd::Int4{} - 1;
    simd::Int4 x_tail = simd::Int4{} + x[0], count_tail = simd::Int4{} + count[0];
    for (size_t n = kWhole; n < kBlockSize; n += 4)
        SteadyReadsAt<simd::Float4, 3> (g, distances, plan, n, x_tail, count_tail, clear_tail);
    int32_t all = clear_tail[0] & clear_tail[1] & clear_tail[2] & clear_tail[3];
    for (size_t l = 0; l < 8; ++l)
        all &= clear[l];
    plan.reads_clear = all != 0;
}

LUMEN_WIDE_TARGET void PlanSteadyReadsWide (const PhaseGrid& g, const float* distances, TapeHeadPlan& plan)
{
    switch ((7 * g.frame + g.step - 1) / g.step)
    {
    case 1:
        PlanSteadyReadsEight<1> (g, distances, plan);
        break;
    case 2:
        PlanSteadyReadsEight<2> (g, distances, plan);
        break;
    case 3:
        PlanSteadyReadsEight<3> (g, distances, plan);
        break;
    case 4:
        PlanSteadyReadsEight<4> (g, distances, plan);
        break;
    default:
        PlanSteadyReadsEight<7> (g, distances, plan);
        break;
    }
}
#endif

// Heads far apart on a steady tape on its grid: the writes per frame and the
// read positions, each sample's from its phase as PlanWritesOnGrid has it and
// by PlanReads' law, with none of the per-sample tables that only the close
// heads need. False (nothing planned) where the grid does not hold.
LUMEN_STEP bool PlanSteadyApart (float h, const float* distances, TapeHeadPlan& plan)
{
    PhaseGrid g;
    if (!FindPhaseGrid (h, plan.increments[0], g))
        return false;
    PlanWritesPerFrame (g, plan);
#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        PlanSteadyReadsWide (g, distances, plan);
        plan.meets = 0;
        return true;
    }
#endif
    switch (LaneRounds (g))
    {
    case 1:
        PlanSteadyReads<1> (g, distances, plan);
        break;
    case 2:
        PlanSteadyReads<2> (g, distances, plan);
        break;
    default:
        PlanSteadyReads<3> (g, distances, plan);
        break;
    }
    plan.meets = 0;
    return true;
}

// The entry ramp counts frames, not samples: the seam must be smooth on the
// tape whatever speed it is later read at.
LUMEN_STEP void PlanWriteGains (float write_gain, TapeHeadPlan& plan)
{
    plan.gain_ramps = write_gain < 1.0f;
    if (plan.gain_ramps)
    {
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            write_gain = plan.writes[n] != 0 ? std::min (1.0f, write_gain + kTapeSpliceStep) : write_gain;
            plan.write_gains[n] = write_gain;
        }
    }
    else
        std::fill (plan.write_gains, plan.write_gains + kBlockSize, 1.0f);
    plan.end_write_gain = write_gain;
}

// Close heads read frame by frame without wrapping; the rare block whose
// reads pass the tape's ends goes sample by sample.
LUMEN_STEP bool ReadsClearOfTheEnds (const TapeHeadPlan& plan)
{
    int32_t clear = 1;
    for (size_t n = 0; n < kBlockSize; ++n)
        clear &= (plan.read_at[n] >= 1.0f) & (plan.read_at[n] < static_cast<float> (kTapeLength - 3));
    return clear != 0;
}

// The lag of a read is how many samples ago the newest frame it meets was
// written; close heads can go in steps of one more than the shortest lag.
LUMEN_STEP int32_t ShortestLag (const TapeHeadPlan& plan)
{
    int32_t lag = static_cast<int32_t> (kBlockSize);
    if (plan.count == static_cast<int32_t> (kBlockSize))
    {
        // Every sample writes: the frame at offset j is sample j's.
        for (int32_t n = 0; n < static_cast<int32_t> (kBlockSize); ++n)
        {
            const int32_t low = plan.lows[n];
            const int32_t newest = low + 3 < n ? low + 3 : n;
            const int32_t meets_here = (low + 3 >= 0) & (low <= n);
            const int32_t lag_here = meets_here ? n - newest : static_cast<int32_t> (kBlockSize);
            lag = lag_here < lag ? lag_here : lag;
        }
        return lag;
    }
    int32_t writer[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        if (plan.writes[n] != 0)
            writer[plan.counts[n] - 1] = static_cast<int32_t> (n);
    }
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const int32_t low = plan.lows[n];
        if (low < plan.counts[n] && low + 3 >= 0 && plan.counts[n] > 0)
            lag = std::min (lag, static_cast<int32_t> (n) - writer[std::min (low + 3, plan.counts[n] - 1)]);
    }
    return lag;
}

// The padding past the block that the steps of close heads work on.
LUMEN_STEP void PadPlan (TapeHeadPlan& plan)
{
    for (size_t n = kBlockSize; n < kBlockSize + 4; ++n)
    {
        plan.read_at[n] = 1.0f; // clear of the ends too
        plan.fades[n] = plan.write_h[n] = plan.write_gains[n] = 0.0f;
    }
}

// Whole frames and fractions of read positions.
LUMEN_STEP void SplitReads (const float* read_at, size_t count, int32_t* whole, float* fraction)
{
    for (size_t n = 0; n < count; ++n)
    {
        whole[n] = static_cast<int32_t> (read_at[n]);
        fraction[n] = read_at[n] - static_cast<float> (whole[n]);
    }
}

// Heads apart, the read pass: the tape as it stood before this block's
// writes, four reads at a time.
#if LUMEN_WIDE

// Hermite's steps on eight lanes, within the wide copies (the template itself
// is not compiled for them).
LUMEN_WIDE_TARGET LUMEN_STEP simd::Float8 Hermite8 (simd::Float8 x0, simd::Float8 x1, simd::Float8 x2,
                                                    simd::Float8 x3, simd::Float8 t)
{
    const simd::Float8 c = (x2 - x0) * 0.5f;
    const simd::Float8 v = x1 - x2;
    const simd::Float8 w = c + v;
    const simd::Float8 a = w + v + (x3 - x1) * 0.5f;
    const simd::Float8 b = w + a;
    return ((a * t - b) * t + c) * t + x1;
}

// ReadFour<true> for eight reads at once, reads k and k + 4 side by side in
// the two halves of each load, so that the turning stays within the halves:
// the same operations lane by lane.
LUMEN_WIDE_TARGET LUMEN_STEP void ReadEight (const ShortFrame* tape, const int32_t* whole,
                                             const float* fraction, const float* fades, float* d_l,
                                             float* d_r)
{
    using simd::Float8;
    using simd::Int8;
    Int8 words[4];
    for (size_t k = 0; k < 4; ++k)
    {
        simd::Int4 low, high;
        std::memcpy (&low, tape + whole[k] - 1, sizeof (low));
        std::memcpy (&high, tape + whole[k + 4] - 1, sizeof (high));
        words[k] = __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    const Int8 a = __builtin_shufflevector (words[0], words[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Int8 b = __builtin_shufflevector (words[0], words[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Int8 c = __builtin_shufflevector (words[2], words[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Int8 d = __builtin_shufflevector (words[2], words[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const Int8 x[4] = { __builtin_shufflevector (a, c, 0, 1, 8, 9, 4, 5, 12, 13),
                        __builtin_shufflevector (a, c, 2, 3, 10, 11, 6, 7, 14, 15),
                        __builtin_shufflevector (b, d, 0, 1, 8, 9, 4, 5, 12, 13),
                        __builtin_shufflevector (b, d, 2, 3, 10, 11, 6, 7, 14, 15) };
    Float8 left[4], right[4];
    for (size_t k = 0; k < 4; ++k)
    {
        left[k] =
            simd::ToFloatV<Float8> (reinterpret_cast<Int8> (reinterpret_cast<UInt8> (x[k]) << 16) >> 16);
        right[k] = simd::ToFloatV<Float8> (x[k] >> 16);
    }
    const Float8 tn = simd::LoadV<Float8> (fraction);
    const Float8 q = simd::LoadV<Float8> (fades);
    simd::StoreV (d_l, q * Hermite8 (left[0], left[1], left[2], left[3], tn));
    simd::StoreV (d_r, q * Hermite8 (right[0], right[1], right[2], right[3], tn));
}

// The read pass of reads clear of the tape's ends, eight at a time.
LUMEN_WIDE_TARGET void ReadPassClearWide (const ShortFrame* tape, const float* read_at, const float* fades,
                                          float* d_l, float* d_r)
{
    alignas (32) int32_t whole[kBlockSize];
    alignas (32) float fraction[kBlockSize];
    SplitReads (read_at, kBlockSize, whole, fraction);
    constexpr size_t kWhole = kBlockSize / 8 * 8;
    for (size_t n = 0; n < kWhole; n += 8)
        ReadEight (tape, whole + n, fraction + n, fades + n, d_l + n, d_r + n);
    for (size_t n = kWhole; n < kBlockSize; n += 4)
        ReadFour<true> (tape, whole + n, fraction + n, fades + n, d_l + n, d_r + n);
}
#endif

LUMEN_STEP void ReadPass (const ShortFrame* tape, const TapeHeadPlan& plan, float* d_l, float* d_r)
{
#if LUMEN_WIDE
    if (plan.reads_clear && simd::WideLanes())
    {
        ReadPassClearWide (tape, plan.read_at, plan.fades, d_l, d_r);
        return;
    }
#endif
    alignas (32) int32_t whole[kBlockSize];
    alignas (32) float fraction[kBlockSize];
    SplitReads (plan.read_at, kBlockSize, whole, fraction);
    if (plan.reads_clear)
    {
        for (size_t n = 0; n < kBlockSize; n += 4)
            ReadFour<true> (tape, whole + n, fraction + n, plan.fades + n, d_l + n, d_r + n);
    }
    else
    {
        for (size_t n = 0; n < kBlockSize; n += 4)
            ReadFour<false> (tape, whole + n, fraction + n, plan.fades + n, d_l + n, d_r + n);
    }
}

// Four rows of four floats turned so that lane i of x[j] is row i's value j.
inline void Transpose4 (simd::Float4 r0, simd::Float4 r1, simd::Float4 r2, simd::Float4 r3, simd::Float4* x)
{
    const simd::Float4 a = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
    const simd::Float4 b = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
    const simd::Float4 c = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
    const simd::Float4 d = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
    x[0] = __builtin_shufflevector (a, c, 0, 1, 4, 5);
    x[1] = __builtin_shufflevector (a, c, 2, 3, 6, 7);
    x[2] = __builtin_shufflevector (b, d, 0, 1, 4, 5);
    x[3] = __builtin_shufflevector (b, d, 2, 3, 6, 7);
}

// The tape words of four writes, the lanes being the writing samples w[0..3]:
// each between its sample's last two inputs at its write phase, by the four
// inputs up to it, scaled by the entry ramp while it runs (a gain of 1 leaves
// the value as it is, so it is left out then).
inline simd::Int4 WriteWordsAt (const float* history_l, const float* history_r, const TapeHeadPlan& plan,
                                const int32_t* w, const float* phases, bool gain_ramps)
{
    using simd::Float4;
    using simd::Load4;
    Float4 x_l[4], x_r[4];
    Transpose4 (Load4 (history_l + w[0]), Load4 (history_l + w[1]), Load4 (history_l + w[2]),
                Load4 (history_l + w[3]), x_l);
    Transpose4 (Load4 (history_r + w[0]), Load4 (history_r + w[1]), Load4 (history_r + w[2]),
                Load4 (history_r + w[3]), x_r);
    const Float4 hn = Load4 (phases);
    Float4 l = Hermite (x_l[0], x_l[1], x_l[2], x_l[3], hn);
    Float4 r = Hermite (x_r[0], x_r[1], x_r[2], x_r[3], hn);
    if (gain_ramps)
    {
        const Float4 g = { plan.write_gains[w[0]], plan.write_gains[w[1]], plan.write_gains[w[2]],
                           plan.write_gains[w[3]] };
        l = g * l;
        r = g * r;
    }
    return FrameWords4 (l * 32768.0f, r * 32768.0f);
}

// The write pass's words four at a time.
LUMEN_STEP void WriteWordsNarrow (const TapeHeadPlan& plan, const float* history_l, const float* history_r,
                                  int32_t* words)
{
    const int32_t count = plan.count;
    const int32_t* writers = plan.writers;
    const bool gain_ramps = plan.gain_ramps;
    if (count == static_cast<int32_t> (kBlockSize) && !gain_ramps)
    {
        // Every sample writes: the windows of four writes in a row are four
        // loads, no turning needed.
        using simd::Load4;
        for (size_t n = 0; n < kBlockSize; n += 4)
        {
            const simd::Float4 hn = Load4 (plan.write_phases + n);
            const simd::Float4 l = Hermite (Load4 (history_l + n), Load4 (history_l + n + 1),
                                            Load4 (history_l + n + 2), Load4 (history_l + n + 3), hn);
            const simd::Float4 r = Hermite (Load4 (history_r + n), Load4 (history_r + n + 1),
                                            Load4 (history_r + n + 2), Load4 (history_r + n + 3), hn);
            const simd::Int4 frames = FrameWords4 (l * 32768.0f, r * 32768.0f);
            std::memcpy (words + n, &frames, sizeof (frames));
        }
    }
    else
    {
        for (int32_t k = 0; k < count; k += 4)
        {
            const simd::Int4 frames =
                WriteWordsAt (history_l, history_r, plan, writers + k, plan.write_phases + k, gain_ramps);
            std::memcpy (words + k, &frames, sizeof (frames));
        }
    }
}

#if LUMEN_WIDE
// The eight-lane Transpose4: rows i and i + 4 side by side in the halves of
// pairs[i], turned within the halves.
LUMEN_WIDE_TARGET LUMEN_STEP void Transpose8 (const simd::Float8* pairs, simd::Float8* x)
{
    using simd::Float8;
    const Float8 a = __builtin_shufflevector (pairs[0], pairs[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 b = __builtin_shufflevector (pairs[0], pairs[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 c = __builtin_shufflevector (pairs[2], pairs[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 d = __builtin_shufflevector (pairs[2], pairs[3], 2, 10, 3, 11, 6, 14, 7, 15);
    x[0] = __builtin_shufflevector (a, c, 0, 1, 8, 9, 4, 5, 12, 13);
    x[1] = __builtin_shufflevector (a, c, 2, 3, 10, 11, 6, 7, 14, 15);
    x[2] = __builtin_shufflevector (b, d, 0, 1, 8, 9, 4, 5, 12, 13);
    x[3] = __builtin_shufflevector (b, d, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Eight frames' words from the lanes of l and r, as FrameWords4 makes them.
LUMEN_WIDE_TARGET LUMEN_STEP UInt8 FrameWords8 (simd::Float8 l, simd::Float8 r)
{
    const UInt8 low = reinterpret_cast<UInt8> (simd::QuantiseV<simd::Float8> (l)) & 0xffffu;
    return low | (reinterpret_cast<UInt8> (simd::QuantiseV<simd::Float8> (r)) << 16);
}

// WriteWordsAt for eight writes without the entry ramp.
LUMEN_WIDE_TARGET LUMEN_STEP UInt8 WriteWordsEight (const float* history_l, const float* history_r,
                                                    const int32_t* w, const float* phases)
{
    using simd::Float8;
    using simd::Load4;
    Float8 pairs_l[4], pairs_r[4];
    for (size_t i = 0; i < 4; ++i)
    {
        pairs_l[i] = __builtin_shufflevector (Load4 (history_l + w[i]), Load4 (history_l + w[i + 4]), 0, 1, 2,
                                              3, 4, 5, 6, 7);
        pairs_r[i] = __builtin_shufflevector (Load4 (history_r + w[i]), Load4 (history_r + w[i + 4]), 0, 1, 2,
                                              3, 4, 5, 6, 7);
    }
    Float8 x_l[4], x_r[4];
    Transpose8 (pairs_l, x_l);
    Transpose8 (pairs_r, x_r);
    const Float8 hn = simd::LoadV<Float8> (phases);
    const Float8 l = Hermite8 (x_l[0], x_l[1], x_l[2], x_l[3], hn);
    const Float8 r = Hermite8 (x_r[0], x_r[1], x_r[2], x_r[3], hn);
    return FrameWords8 (l * 32768.0f, r * 32768.0f);
}

// The write pass's words without the entry ramp, eight at a time.
LUMEN_WIDE_TARGET void WriteWordsWide (const TapeHeadPlan& plan, const float* history_l,
                                       const float* history_r, int32_t* words)
{
    using simd::Float8;
    using simd::LoadV;
    const int32_t count = plan.count;
    if (count == static_cast<int32_t> (kBlockSize))
    {
        // Every sample writes: the windows of writes in a row are loads.
        constexpr size_t kWhole = kBlockSize / 8 * 8;
        for (size_t n = 0; n < kWhole; n += 8)
        {
            const Float8 hn = LoadV<Float8> (plan.write_phases + n);
            const Float8 l =
                Hermite8 (LoadV<Float8> (history_l + n), LoadV<Float8> (history_l + n + 1),
                          LoadV<Float8> (history_l + n + 2), LoadV<Float8> (history_l + n + 3), hn);
            const Float8 r =
                Hermite8 (LoadV<Float8> (history_r + n), LoadV<Float8> (history_r + n + 1),
                          LoadV<Float8> (history_r + n + 2), LoadV<Float8> (history_r + n + 3), hn);
            const UInt8 frames = FrameWords8 (l * 32768.0f, r * 32768.0f);
            std::memcpy (words + n, &frames, sizeof (frames));
        }
        for (size_t n = kWhole; n < kBlockSize; n += 4)
        {
            const simd::Int4 frames =
                WriteWordsAt (history_l, history_r, plan, plan.writers + n, plan.write_phases + n, false);
            std::memcpy (words + n, &frames, sizeof (frames));
        }
        return;
    }
    for (int32_t k = 0; k < count; k += 8)
    {
        const UInt8 frames = WriteWordsEight (history_l, history_r, plan.writers + k, plan.write_phases + k);
        std::memcpy (words + k, &frames, sizeof (frames));
    }
}
#endif

// Heads apart, the write pass: the frames of the writing samples only, four
// or eight at a time. They lie one after another along the direction of
// travel, so they go onto the tape as one run (in at most two pieces across
// its end).
LUMEN_STEP void WritePass (ShortFrame* tape, const TapeHeadPlan& plan, const float* history_l,
                           const float* history_r)
{
    const int32_t count = plan.count;
    alignas (32) int32_t words[kBlockSize + 8];
#if LUMEN_WIDE
    if (!plan.gain_ramps && simd::WideLanes())
        WriteWordsWide (plan, history_l, history_r, words);
    else
        WriteWordsNarrow (plan, history_l, history_r, words);
#else
    WriteWordsNarrow (plan, history_l, history_r, words);
#endif
    const int32_t z0 = plan.z0;
    if (plan.direction > 0)
    {
        const int32_t first = std::min (count, kTapeLength - z0);
        std::memcpy (tape + z0, words, static_cast<size_t> (first) * sizeof (ShortFrame));
        std::memcpy (tape, words + first, static_cast<size_t> (count - first) * sizeof (ShortFrame));
        return;
    }
    int32_t z = z0;
    for (int32_t k = 0; k < count; ++k)
    {
        std::memcpy (tape + z, words + k, sizeof (ShortFrame));
        z = z == 0 ? kTapeLength - 1 : z - 1;
    }
}

// Close heads (see TapeDelay::ProcessInterleaved): one block's inputs, reads,
// loop and writes, in steps. Four samples go at a time; where a step is
// shorter, the lanes past it are worked on padding or on values a later step
// works again, and are neither stored on the tape nor kept. Lives on the
// stack for one block.
template <int type> struct CloseHeads
{
    static constexpr size_t kPadded = kBlockSize + 4;
    static constexpr bool kAnalog = type == TAPE_DELAY_ANALOG;

    // The plan's per-sample arrays that the steps read.
    const float* fades;
    const float* write_h;
    const float* write_gains;
    const int32_t* writes;
    alignas (16) int32_t whole[kPadded];
    alignas (16) float fraction[kPadded];
    alignas (16) int32_t positions[kBlockSize]; // where each writing sample's frame goes
    alignas (16) float in_l[kPadded], in_r[kPadded], k[kPadded];
    // d[n] is the read at sample n - 1, the one sample n feeds back.
    alignas (16) float d_l[kPadded + 1], d_r[kPadded + 1];
    // One more value in front of the inputs, so that the three inputs before
    // a sample's four load as one vector.
    alignas (16) float history_store_l[kPadded + 4], history_store_r[kPadded + 4];
    float* history_l = history_store_l + 1;
    float* history_r = history_store_r + 1;
    // The analog loop: noise apart per channel, the low-pass coefficients and
    // the loop gain per sample (held while the feedback rests).
    alignas (16) float noise_l[kPadded], noise_r[kPadded];
    alignas (16) float lp_g[kPadded], lp_scale[kPadded], lp_pole[kPadded], lp_input[kPadded], gain[kPadded];
    bool ramps = false;
    simd::Float4 held_gain;
    float high_pass_l, high_pass_r, low_pass_l, low_pass_r;
    // The last reads stay in registers too, for the writes of the next step
    // (which, in steps of four, feed back exactly those).
    size_t kept = kPadded + 1;
    simd::Float4 kept_l = simd::Splat4 (0.0f), kept_r = simd::Splat4 (0.0f);
    alignas (16) float xfade_in[kBlockSize], xfade_out[kBlockSize];
    size_t mixed = 0;

    explicit CloseHeads (const TapeHeadPlan& plan)
        : fades (plan.fades), write_h (plan.write_h), write_gains (plan.write_gains), writes (plan.writes)
    {
    }

    LUMEN_STEP void TakeInputs (const TapeHeadPlan& plan, const ShortFrame* input, const float* feedback)
    {
        SplitReads (plan.read_at, kPadded, whole, fraction);
        for (size_t n = 0; n < kBlockSize; ++n)
            positions[n] = WrapLane (plan.z0 + plan.Along (plan.counts[n] - 1));
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            in_l[n] = ShortToFloat (input[n].l);
            in_r[n] = ShortToFloat (input[n].r);
            k[n] = 1.1f * feedback[n];
        }
        std::fill (in_l + kBlockSize, in_l + kPadded, 0.0f);
        std::fill (in_r + kBlockSize, in_r + kPadded, 0.0f);
        std::fill (k + kBlockSize, k + kPadded, 0.0f);
    }

    // Steps of whole vectors use only values they have worked out; shorter
    // steps run lanes past their ends, which then start from silence.
    LUMEN_STEP void TakeHistory (size_t unit, const float (&read)[2], const float (&history)[4][2])
    {
        if (unit % 4 != 0)
        {
            std::fill (d_l, d_l + kPadded + 1, 0.0f);
            std::fill (d_r, d_r + kPadded + 1, 0.0f);
            std::fill (history_store_l, history_store_l + kPadded + 4, 0.0f);
            std::fill (history_store_r, history_store_r + kPadded + 4, 0.0f);
        }
        d_l[0] = read[0];
        d_r[0] = read[1];
        history_store_l[0] = history_store_r[0] = 0.0f;
        for (size_t i = 0; i < 3; ++i)
        {
            history_l[i] = history[i + 1][0];
            history_r[i] = history[i + 1][1];
        }
    }

    LUMEN_STEP void TakeLoop (lumenkit::Random& random, const float* feedback, bool feedback_ramps,
                              const float (&high_pass)[2], const float (&low_pass)[2])
    {
        if (kAnalog)
        {
            float noise[2 * kBlockSize];
            DrawNoise<2 * kBlockSize> (random, noise);
            for (size_t n = 0; n < kBlockSize; ++n)
            {
                noise_l[n] = noise[2 * n];
                noise_r[n] = noise[2 * n + 1];
            }
            const size_t computed = feedback_ramps ? kBlockSize : 1;
            LoopCoefficients (feedback, computed, lp_g, lp_scale, lp_pole, lp_input, gain);
            if (feedback_ramps)
            {
                for (float* a : { lp_g, lp_scale, lp_pole, lp_input, gain })
                    std::fill (a + computed, a + kPadded, a[computed - 1]);
            }
            std::fill (noise_l + kBlockSize, noise_l + kPadded, 0.0f);
            std::fill (noise_r + kBlockSize, noise_r + kPadded, 0.0f);
        }
        ramps = feedback_ramps;
        held_gain = simd::Splat4 (kAnalog ? gain[0] : 0.0f);
        high_pass_l = high_pass[0];
        high_pass_r = high_pass[1];
        low_pass_l = low_pass[0];
        low_pass_r = low_pass[1];
    }

    // The reads of samples from .. to, four at a time.
    LUMEN_STEP void Read (const ShortFrame* __restrict tape, size_t from, size_t to)
    {
        for (size_t n = from; n < to; n += 4)
        {
            ReadFourFrameByFrame (tape, whole + n, fraction + n, fades + n, d_l + n + 1, d_r + n + 1, kept_l,
                                  kept_r);
            kept = n + 1;
        }
    }

    // The reads fed back at four samples from n: from registers when the last
    // read left them there.
    LUMEN_STEP void FedBack (size_t n, simd::Float4& l, simd::Float4& r) const
    {
        const bool held = n == kept;
        l = held ? kept_l : simd::Load4 (d_l + n);
        r = held ? kept_r : simd::Load4 (d_r + n);
    }

    // Four samples of one channel's loop: each sample's filter outputs as soon
    // as its states are there (the recursions are the short links between the
    // samples), the saturation lane by lane.
    LUMEN_STEP simd::Float4 LoopFour (size_t n, simd::Float4 d, const float* noise, const float* in,
                                      float& high_pass_state, float& low_pass_state) const
    {
        using simd::Load4;
        const simd::Float4 e = d + kNoiseLevel * Load4 (noise + n);
        float s1 = high_pass_state, s2 = low_pass_state, y[4];
        for (size_t i = 0; i < 4; ++i)
        {
            const size_t c = ramps ? n + i : 0;
            const float hp = e[i] - (kHighPassG * e[i] + s1) * kHighPassDamping;
            s1 = kHighPassPole * s1 + kHighPassInput * e[i];
            y[i] = (lp_g[c] * hp + s2) * lp_scale[c];
            s2 = lp_pole[c] * s2 + lp_input[c] * hp;
        }
        high_pass_state = s1;
        low_pass_state = s2;
        const simd::Float4 ys = { y[0], y[1], y[2], y[3] };
        const simd::Float4 loop_gain = ramps ? Load4 (gain + n) : held_gain;
        return Load4 (in + n) +
               (simd::SoftLimitUnclamped4 (loop_gain * ys + 0.1f) - kBiasOffset) * (1.0f / 1.4f);
    }

    // Fewer than four samples left in the step: the loop with left and right
    // side by side in the first two lanes, one sample at a time.
    LUMEN_STEP void LoopPairs (size_t n, size_t to, simd::Float4& own_l, simd::Float4& own_r)
    {
        simd::Float4 high_pass = { high_pass_l, high_pass_r, 0.0f, 0.0f };
        simd::Float4 low_pass = { low_pass_l, low_pass_r, 0.0f, 0.0f };
        simd::Float4 pairs[4];
        for (size_t i = 0; i < 4; ++i)
        {
            const size_t j = n + i;
            if (j < to)
            {
                const size_t c = ramps ? j : 0;
                const simd::Float4 e = simd::Float4{ d_l[j], d_r[j], 0.0f, 0.0f } +
                                       kNoiseLevel * simd::Float4{ noise_l[j], noise_r[j], 0.0f, 0.0f };
                const simd::Float4 hp = e - (kHighPassG * e + high_pass) * kHighPassDamping;
                high_pass = kHighPassPole * high_pass + kHighPassInput * e;
                const simd::Float4 y = (lp_g[c] * hp + low_pass) * lp_scale[c];
                low_pass = lp_pole[c] * low_pass + lp_input[c] * hp;
                const simd::Float4 in = { in_l[j], in_r[j], 0.0f, 0.0f };
                pairs[i] =
                    in + (simd::SoftLimitUnclamped4 (gain[c] * y + 0.1f) - kBiasOffset) * (1.0f / 1.4f);
            }
            else
                pairs[i] = simd::Splat4 (0.0f);
        }
        high_pass_l = high_pass[0];
        high_pass_r = high_pass[1];
        low_pass_l = low_pass[0];
        low_pass_r = low_pass[1];
        const simd::Float4 a = __builtin_shufflevector (pairs[0], pairs[1], 0, 4, 1, 5);
        const simd::Float4 b = __builtin_shufflevector (pairs[2], pairs[3], 0, 4, 1, 5);
        own_l = __builtin_shufflevector (a, b, 0, 1, 4, 5);
        own_r = __builtin_shufflevector (a, b, 2, 3, 6, 7);
    }

    // The writes of samples from .. to: what goes onto the tape (input plus
    // the loop fed by the reads), each vector of new inputs kept in registers
    // for its own writes (the windows over it would otherwise load across the
    // store just made).
    LUMEN_STEP void Write (ShortFrame* __restrict tape, size_t from, size_t to)
    {
        using simd::Load4;
        for (size_t n = from; n < to; n += 4)
        {
            simd::Float4 own_l, own_r;
            if (kAnalog && n + 4 <= to)
            {
                simd::Float4 fed_l, fed_r;
                FedBack (n, fed_l, fed_r);
                own_l = LoopFour (n, fed_l, noise_l, in_l, high_pass_l, low_pass_l);
                own_r = LoopFour (n, fed_r, noise_r, in_r, high_pass_r, low_pass_r);
            }
            else if (kAnalog)
                LoopPairs (n, to, own_l, own_r);
            else
            {
                simd::Float4 fed_l, fed_r;
                FedBack (n, fed_l, fed_r);
                const simd::Float4 cross_l = type == TAPE_DELAY_PING_PONG ? fed_r : fed_l;
                const simd::Float4 cross_r = type == TAPE_DELAY_PING_PONG ? fed_l : fed_r;
                const simd::Float4 kn = Load4 (k + n);
                own_l = Load4 (in_l + n) + kn * cross_l;
                own_r = Load4 (in_r + n) + kn * cross_r;
            }
            simd::Float4 x_l[4], x_r[4];
            HistoryWindows (Load4 (history_l + n - 1), own_l, x_l);
            HistoryWindows (Load4 (history_r + n - 1), own_r, x_r);
            simd::Store4 (history_l + n + 3, own_l);
            simd::Store4 (history_r + n + 3, own_r);
            const simd::Float4 g = Load4 (write_gains + n);
            const simd::Float4 hn = Load4 (write_h + n);
            const simd::Float4 wl = Hermite (x_l[0], x_l[1], x_l[2], x_l[3], hn);
            const simd::Float4 wr = Hermite (x_r[0], x_r[1], x_r[2], x_r[3], hn);
            const simd::Int4 frames = FrameWords4 ((g * wl) * 32768.0f, (g * wr) * 32768.0f);
            for (size_t i = 0; i < 4; ++i)
            {
                if (n + i < to && writes[n + i] != 0)
                {
                    const int32_t word = frames[i];
                    std::memcpy (tape + positions[n + i], &word, sizeof (ShortFrame));
                }
            }
        }
    }

    // The output of each four samples whose reads are done, alongside the
    // chain of reads and writes.
    LUMEN_STEP void Mix (size_t done, ShortFrame* __restrict output)
    {
        for (; mixed + 4 <= done; mixed += 4)
            MixFour<kAnalog> (in_l + mixed, in_r + mixed, d_l + mixed + 1, d_r + mixed + 1, xfade_in + mixed,
                              xfade_out + mixed, output + mixed);
    }
};
} // namespace

const TapeDelay::ProcessFn TapeDelay::process_table_[3] = {
    &TapeDelay::ProcessType<TAPE_DELAY_DUAL>,
    &TapeDelay::ProcessType<TAPE_DELAY_ANALOG>,
    &TapeDelay::ProcessType<TAPE_DELAY_PING_PONG>,
};

void TapeDelay::Init()
{
    write_position_ = 0;
    write_phase_ = 0.0f;
    distance_ = 0.0;
    speed_ = 0.0f;
    for (auto& frame : history_)
        frame[0] = frame[1] = 0.0f;
    read_[0] = read_[1] = 0.0f;
    high_pass_state_[0] = high_pass_state_[1] = 0.0f;
    low_pass_state_[0] = low_pass_state_[1] = 0.0f;
    write_gain_ = 1.0f;
}

void TapeDelay::Process (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                         ShortFrame* tape, ShortFrame* output, lumenkit::Random& random)
{
    random_ = &random;
    const int32_t type = std::clamp (parameters.shape, static_cast<int32_t> (TAPE_DELAY_DUAL),
                                     static_cast<int32_t> (TAPE_DELAY_PING_PONG));
    (this->*process_table_[type - 1]) (input, parameters, previous, tape, output);
}

void TapeDelay::Glide (const Parameters& parameters, const Parameters& previous, Glides& glides)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    float distance_target = Distance (previous.timbre);
    float speed_target = Speed (previous.knob1);
    float feedback = previous.level[0];
    float level = previous.level[1];
    const float distance_step = (Distance (parameters.timbre) - distance_target) / kSteps;
    const float speed_step = (Speed (parameters.knob1) - speed_target) / kSteps;
    const float feedback_step = (parameters.level[0] - feedback) / kSteps;
    const float level_step = (parameters.level[1] - level) / kSteps;

    // Knobs at rest (the usual case) leave their values as they are.
    glides.feedback_ramps = feedback_step != 0.0f;
    glides.level_ramps = level_step != 0.0f;
    if (glides.feedback_ramps || glides.level_ramps)
    {
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            feedback += feedback_step;
            level += level_step;
            glides.feedback[n] = feedback;
            glides.level[n] = level;
        }
    }
    else
    {
        std::fill (glides.feedback, glides.feedback + kBlockSize, feedback);
        std::fill (glides.level, glides.level + kBlockSize, level);
    }

    // A resting speed knob leaves the glide where it settled, to the bit.
    float speed = speed_;
    glides.speed_rests = speed_step == 0.0f && speed + kSpeedGlide * (speed_target - speed) == speed;
    if (glides.speed_rests)
        std::fill (glides.speed, glides.speed + kBlockSize, speed);
    else
    {
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            speed_target += speed_step;
            speed += kSpeedGlide * (speed_target - speed);
            glides.speed[n] = speed;
        }
    }
    speed_ = speed;

    // The distance glide towards a target ramping by a constant step, solved:
    // the glide trails the ramp by a fixed lag, and the gap it started with
    // decays by (1 - kDistanceGlide) per sample.
    const double target = static_cast<double> (distance_target);
    const double step = static_cast<double> (distance_step);
    const double distance = distance_;
    glides.distance_rests =
        distance_step == 0.0f && distance + kDistanceGlide * (target - distance) == distance;
    if (glides.distance_rests)
    {
        std::fill (glides.distance, glides.distance + kBlockSize, static_cast<float> (distance));
        return;
    }
    const double lag = step * (1.0 - kDistanceGlide) / kDistanceGlide;
    const double gap = distance - target + lag;
    for (size_t n = 0; n < kBlockSize; ++n)
        glides.distance[n] = static_cast<float> (target + static_cast<double> (n + 1) * step - lag +
                                                 gap * kGlideDecay.left[n]);
    distance_ =
        target + static_cast<double> (kBlockSize) * step - lag + gap * kGlideDecay.left[kBlockSize - 1];
}

template <int type>
void TapeDelay::ProcessType (const ShortFrame* input, const Parameters& parameters,
                             const Parameters& previous, ShortFrame* tape, ShortFrame* output)
{
    Glides glides;
    Glide (parameters, previous, glides);
    if (!ProcessPlanned<type> (input, glides, parameters.level[1], tape, output))
        ProcessSerial<type> (input, glides, parameters.level[1], tape, output);
}

template <int type>
void TapeDelay::ProcessSerial (const ShortFrame* input, const Glides& glides, float level, ShortFrame* tape,
                               ShortFrame* output)
{
    int32_t z = write_position_;
    float h = write_phase_;
    float d_l = read_[0];
    float d_r = read_[1];
    float write_gain = write_gain_;
    // The wet level sits at 1 in this mode; its curves are read per sample only
    // while it moves.
    float xfade_in = InterpolateUnit (lut_xfade_in, level);
    float xfade_out = InterpolateUnit (lut_xfade_out, level);

    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float speed = glides.speed[n];
        const float feedback = glides.feedback[n];
        const float a = std::clamp (std::fabs (speed), 0.001f, 1.0f);
        const int32_t direction = speed > 0.0f ? 1 : -1;

        float f_l, f_r;
        if (type == TAPE_DELAY_DUAL)
        {
            f_l = 1.1f * feedback * d_l;
            f_r = 1.1f * feedback * d_r;
        }
        else if (type == TAPE_DELAY_PING_PONG)
        {
            f_l = 1.1f * feedback * d_r;
            f_r = 1.1f * feedback * d_l;
        }
        else
        {
            const float noise_l = random_->GetFloat();
            const float noise_r = random_->GetFloat();
            f_l = AnalogFeedback (d_l, noise_l, feedback, high_pass_state_[0], low_pass_state_[0]);
            f_r = AnalogFeedback (d_r, noise_r, feedback, high_pass_state_[1], low_pass_state_[1]);
        }

        const float in_l = ShortToFloat (input[n].l);
        const float in_r = ShortToFloat (input[n].r);
        for (size_t i = 0; i < 3; ++i)
        {
            history_[i][0] = history_[i + 1][0];
            history_[i][1] = history_[i + 1][1];
        }
        history_[3][0] = in_l + f_l;
        history_[3][1] = in_r + f_r;

        // A slow tape gets a frame only every 1/a samples, so it holds more time.
        const float increment = 1.0f / a;
        while (h < 1.0f)
        {
            // The entry ramp counts frames, not samples: the seam must be
            // smooth on the tape whatever speed it is later read at.
            write_gain = std::min (1.0f, write_gain + kTapeSpliceStep);
            tape[z].l = FloatToShort (
                write_gain * Hermite (history_[0][0], history_[1][0], history_[2][0], history_[3][0], h));
            tape[z].r = FloatToShort (
                write_gain * Hermite (history_[0][1], history_[1][1], history_[2][1], history_[3][1], h));
            h += increment;
            z = Wrap (z + direction);
        }
        h -= 1.0f;

        float p = static_cast<float> (z) - static_cast<float> (direction) * h * a - glides.distance[n];
        while (p < 0.0f)
            p += static_cast<float> (kTapeLength);
        while (p >= static_cast<float> (kTapeLength))
            p -= static_cast<float> (kTapeLength);
        const int32_t i1 = static_cast<int32_t> (p);
        const float t = p - static_cast<float> (i1);
        const ShortFrame& x0 = tape[Wrap (i1 - 1)];
        const ShortFrame& x1 = tape[i1];
        const ShortFrame& x2 = tape[Wrap (i1 + 1)];
        const ShortFrame& x3 = tape[Wrap (i1 + 2)];
        const float fade = std::min (1.0f, a * 100.0f);
        const float q = fade * fade / 32768.0f;
        d_l = q * Hermite<float> (x0.l, x1.l, x2.l, x3.l, t);
        d_r = q * Hermite<float> (x0.r, x1.r, x2.r, x3.r, t);

        if (glides.level_ramps)
        {
            xfade_in = InterpolateUnit (lut_xfade_in, glides.level[n]);
            xfade_out = InterpolateUnit (lut_xfade_out, glides.level[n]);
        }
        float out_l = in_l * xfade_out + d_l * xfade_in;
        float out_r = in_r * xfade_out + d_r * xfade_in;
        if (type == TAPE_DELAY_ANALOG)
        {
            out_l = SoftLimitUnclamped (out_l);
            out_r = SoftLimitUnclamped (out_r);
        }
        output[n].l = FloatToShort (out_l);
        output[n].r = FloatToShort (out_r);
    }

    write_position_ = z;
    write_phase_ = h;
    read_[0] = d_l;
    read_[1] = d_r;
    write_gain_ = write_gain;
}

template <int type>
bool TapeDelay::ProcessPlanned (const ShortFrame* __restrict input, const Glides& glides, float level,
                                ShortFrame* __restrict tape, ShortFrame* __restrict output)
{
    // The heads move independently of the sound: plan the block's writes and
    // reads first. When no read reaches a frame written earlier in the same
    // block, all reads can go first, then the loop and the writes; heads
    // closer than a block go in steps; a block in which the tape turns, or
    // close heads reading across the tape's ends, go sample by sample.
    TapeHeadPlan plan;
    if (glides.speed_rests)
    {
        // One speed for the whole block.
        plan.direction = glides.speed[0] > 0.0f ? 1 : -1;
        plan.flip = plan.direction > 0 ? 0 : -1;
    }
    else if (!PlanDirection (glides.speed, plan))
        return false;
    plan.z0 = write_position_;
    PlanRates (glides.speed, glides.speed_rests, plan);
    const bool far_apart = HeadsFarApart (glides.distance, glides.distance_rests);
    if (glides.speed_rests && write_gain_ >= 1.0f && far_apart &&
        PlanSteadyApart (write_phase_, glides.distance, plan))
    {
        plan.gain_ramps = false;
        plan.end_write_gain = write_gain_;
    }
    else
    {
        PlanWrites (write_phase_, glides.speed_rests, plan);
        // Far apart holds where every phase stays below the increment, so that
        // no read lags more than a frame behind its distance.
        if (far_apart && glides.speed_rests && write_phase_ < plan.increments[0])
            PlanReads<true> (glides.distance, plan);
        else
            PlanReads<false> (glides.distance, plan);
        PlanWriteGains (write_gain_, plan);
    }

    if (plan.meets == 0)
        ProcessApart<type> (input, glides, level, plan, tape, output);
    else if (ReadsClearOfTheEnds (plan))
    {
        PadPlan (plan);
        ProcessInterleaved<type> (input, glides, level, plan, static_cast<size_t> (ShortestLag (plan)) + 1,
                                  tape, output);
    }
    else
        return false;

    write_position_ = Wrap (plan.z0 + plan.Along (plan.count));
    write_phase_ = plan.end_phase;
    write_gain_ = plan.end_write_gain;
    return true;
}

template <int type>
void TapeDelay::ProcessApart (const ShortFrame* __restrict input, const Glides& glides, float level,
                              const TapeHeadPlan& plan, ShortFrame* __restrict tape,
                              ShortFrame* __restrict output)
{
    // d[n + 1] is the read at sample n; d[0] the last read of the block before.
    float d_l[kBlockSize + 1], d_r[kBlockSize + 1];
    d_l[0] = read_[0];
    d_r[0] = read_[1];
    ReadPass (tape, plan, d_l + 1, d_r + 1);

    // What goes onto the tape: input plus the loop, fed by the previous read.
    float in_l[kBlockSize], in_r[kBlockSize];
    InputFloats (input, in_l, in_r);
    float history_l[kBlockSize + 3], history_r[kBlockSize + 3];
    for (size_t i = 0; i < 3; ++i)
    {
        history_l[i] = history_[i + 1][0];
        history_r[i] = history_[i + 1][1];
    }
    const float* feedbacks = glides.feedback;
    if (type == TAPE_DELAY_ANALOG)
    {
        if (glides.feedback_ramps)
            RunAnalogLoop<true> (d_l, d_r, in_l, in_r, feedbacks, history_l + 3, history_r + 3,
                                 high_pass_state_, low_pass_state_, *random_);
        else
            RunAnalogLoop<false> (d_l, d_r, in_l, in_r, feedbacks, history_l + 3, history_r + 3,
                                  high_pass_state_, low_pass_state_, *random_);
    }
    else
    {
        const float* cross_l = type == TAPE_DELAY_PING_PONG ? d_r : d_l;
        const float* cross_r = type == TAPE_DELAY_PING_PONG ? d_l : d_r;
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float k = 1.1f * feedbacks[n];
            history_l[n + 3] = in_l[n] + k * cross_l[n];
            history_r[n + 3] = in_r[n] + k * cross_r[n];
        }
    }

    WritePass (tape, plan, history_l, history_r);
    MixOut<type == TAPE_DELAY_ANALOG> (in_l, in_r, d_l + 1, d_r + 1, glides.level, glides.level_ramps, level,
                                       output);

    for (size_t i = 0; i < 4; ++i)
    {
        history_[i][0] = history_l[kBlockSize - 1 + i];
        history_[i][1] = history_r[kBlockSize - 1 + i];
    }
    read_[0] = d_l[kBlockSize];
    read_[1] = d_r[kBlockSize];
}

// Out of line: inlined into the planning, the larger frame made it slower.
template <int type>
__attribute__ ((noinline)) void
TapeDelay::ProcessInterleaved (const ShortFrame* __restrict input, const Glides& glides, float level,
                               const TapeHeadPlan& plan, size_t unit, ShortFrame* __restrict tape,
                               ShortFrame* __restrict output)
{
    // A read may meet a frame written `unit` - 1 samples before it, not later.
    // Each step writes `unit` samples (their loop fed by reads done before),
    // then reads the next `unit` samples, which meet only what is written by
    // then.
    CloseHeads<type> block (plan);
    block.TakeInputs (plan, input, glides.feedback);
    block.TakeHistory (unit, read_, history_);
    block.TakeLoop (*random_, glides.feedback, glides.feedback_ramps, high_pass_state_, low_pass_state_);
    Crossfades (glides.level, glides.level_ramps, level, block.xfade_in, block.xfade_out);

    block.Read (tape, 0, unit - 1);
    for (size_t n = 0; n < kBlockSize; n += unit)
    {
        const size_t end = std::min (n + unit, kBlockSize);
        block.Write (tape, n, end);
        block.Mix (end - 1, output);
        block.Read (tape, end - 1, std::min (end - 1 + unit, kBlockSize));
    }
    block.Mix (kBlockSize, output);

    if (type == TAPE_DELAY_ANALOG)
    {
        high_pass_state_[0] = block.high_pass_l;
        high_pass_state_[1] = block.high_pass_r;
        low_pass_state_[0] = block.low_pass_l;
        low_pass_state_[1] = block.low_pass_r;
    }
    for (size_t i = 0; i < 4; ++i)
    {
        history_[i][0] = block.history_l[kBlockSize - 1 + i];
        history_[i][1] = block.history_r[kBlockSize - 1 + i];
    }
    read_[0] = block.d_l[kBlockSize];
    read_[1] = block.d_r[kBlockSize];
}

void TapeDelay::ProcessSampleBySample (const ShortFrame* input, const Parameters& parameters,
                                       const Parameters& previous, ShortFrame* tape, ShortFrame* output,
                                       lumenkit::Random& random)
{
    random_ = &random;
    Glides glides;
    Glide (parameters, previous, glides);
    switch (std::clamp (parameters.shape, static_cast<int32_t> (TAPE_DELAY_DUAL),
                        static_cast<int32_t> (TAPE_DELAY_PING_PONG)))
    {
    case TAPE_DELAY_DUAL:
        ProcessSerial<TAPE_DELAY_DUAL> (input, glides, parameters.level[1], tape, output);
        break;
    case TAPE_DELAY_ANALOG:
        ProcessSerial<TAPE_DELAY_ANALOG> (input, glides, parameters.level[1], tape, output);
        break;
    default:
        ProcessSerial<TAPE_DELAY_PING_PONG> (input, glides, parameters.level[1], tape, output);
        break;
    }
}
} // namespace lumen
