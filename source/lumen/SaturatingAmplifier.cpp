#include "lumen/SaturatingAmplifier.h"

#include "lumen/Float4.h"
#include "lumen/SoftLimit.h"

#include <cstring>

namespace lumen
{
namespace
{
// 1, 2, ... 60: the step count of each sample of a block ramp.
struct RampSteps
{
    float k[kBlockSize];
    constexpr RampSteps() : k()
    {
        for (size_t i = 0; i < kBlockSize; ++i)
            k[i] = static_cast<float> (i + 1);
    }
};
constexpr RampSteps kRamp;

// The drive law: the gain into the saturator, and the make-up gain after it.
inline float PreGain (float d)
{
    const float d3 = d * d * d;
    return 24.0f * d3 * d3 * d - 0.5f * d3 + 0.5f * d;
}

inline float PostGain (float d, float pre)
{
    const float y = (2.0f - d) * d * (pre - 0.33f) + 0.33f;
    return 1.0f / SoftLimit (y);
}
} // namespace

void SaturatingAmplifier::Init()
{
    envelope_ = 0.0f;
    drive_ = 0.0f;
    post_gain_ = 0.0f;
    pre_gain_ = 0.0f;
}

// The gate's envelope is a serial recursion. Both candidate updates,
// (1 - c) env + c x² for the attack and the release coefficient, are computed
// side by side and one is selected, which keeps the dependent chain short;
// everything else runs as straight block loops the compiler can vectorise.
inline float SaturatingAmplifier::NextEnvelope (float envelope, float x)
{
    const float power = x * x;
    const float attack = envelope * (1.0f - 0.1f) + power * 0.1f;
    const float release = envelope * (1.0f - 0.0001f) + power * 0.0001f;
    // A mask instead of a ternary: the compiler turns the ternary into a branch
    // that mispredicts on noisy input.
    const simd::Float4 picked = simd::Select4 (simd::Splat4 (power) > simd::Splat4 (envelope),
                                               simd::Splat4 (attack), simd::Splat4 (release));
    return picked[0];
}

void SaturatingAmplifier::Process (float drive, float amount, const int16_t* __restrict in, float* __restrict out,
                                   float* __restrict sum)
{
    constexpr size_t kStride = sizeof (ShortFrame) / sizeof (int16_t);
    float envelope = envelope_;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        out[i] = static_cast<float> (in[i * kStride]) / 32768.0f;
        envelope = NextEnvelope (envelope, out[i]);
        gate_[i] = envelope;
    }
    envelope_ = envelope;
    Finish (drive, amount, out, sum);
}

void SaturatingAmplifier::ProcessPair (SaturatingAmplifier& a, SaturatingAmplifier& b, float drive_a,
                                       float amount_a, float drive_b, float amount_b,
                                       const ShortFrame* __restrict in, float* __restrict out_a,
                                       float* __restrict out_b, float* __restrict sum)
{
    using simd::Float4;
    constexpr size_t kPairs = 2 * kBlockSize;

    // The gate envelopes are the only serial part: two lanes of one register,
    // both candidate updates computed and one picked by mask, so nothing
    // branches on the signal. The rest waits for a second pass, four lanes
    // wide over the block kept as the frames lie (a in even places, b in odd):
    // in the same loop it would crowd out the chain.
    alignas (16) float x[kPairs];
    alignas (16) float gate[kPairs];
    Float4 envelope { a.envelope_, b.envelope_, 0.0f, 0.0f };
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const Float4 xi { static_cast<float> (in[i].l) / 32768.0f, static_cast<float> (in[i].r) / 32768.0f, 0.0f,
                          0.0f };
        const Float4 power = xi * xi;
        const Float4 attack = envelope * (1.0f - 0.1f) + power * 0.1f;
        const Float4 release = envelope * (1.0f - 0.0001f) + power * 0.0001f;
        envelope = simd::Select4 (power > envelope, attack, release);
        std::memcpy (x + 2 * i, &xi, 2 * sizeof (float));
        std::memcpy (gate + 2 * i, &envelope, 2 * sizeof (float));
    }
    a.envelope_ = envelope[0];
    b.envelope_ = envelope[1];

    // Ramps and gains per lane, in the lane pattern a, b, a, b.
    constexpr float kSteps = static_cast<float> (kBlockSize);
    const float pre_a = PreGain (drive_a), pre_b = PreGain (drive_b);
    const float post_a = PostGain (drive_a, pre_a), post_b = PostGain (drive_b, pre_b);
    const Float4 drive_start { a.drive_, b.drive_, a.drive_, b.drive_ };
    const Float4 drive_step = (Float4 { drive_a, drive_b, drive_a, drive_b } - drive_start) / kSteps;
    const Float4 pre_start { a.pre_gain_, b.pre_gain_, a.pre_gain_, b.pre_gain_ };
    const Float4 pre_step = (Float4 { pre_a, pre_b, pre_a, pre_b } - pre_start) / kSteps;
    const Float4 post_start { a.post_gain_, b.post_gain_, a.post_gain_, b.post_gain_ };
    const Float4 post_step = (Float4 { post_a, post_b, post_a, post_b } - post_start) / kSteps;
    const Float4 amount { amount_a, amount_b, amount_a, amount_b };

    // Samples i and i + 1 of both channels per vector, two vectors per step.
    auto finish = [&] (size_t i, Float4& driven, Float4& y) {
        const float k0 = kRamp.k[i];
        const Float4 k { k0, k0, k0 + 1.0f, k0 + 1.0f };
        const Float4 g = simd::Load4 (gate + 2 * i);
        const Float4 gated = simd::Load4 (x + 2 * i) * simd::Select4 (g <= 0.0001f, g * 10000.0f, simd::Splat4 (1.0f));
        driven = gated * (drive_start + drive_step * k);
        const Float4 v = (pre_start + pre_step * k) * gated;
        // SoftLimit reaches exactly 1 at 3, so clamping first is the same curve.
        const Float4 c = simd::Min4 (simd::Max4 (v, simd::Splat4 (-3.0f)), simd::Splat4 (3.0f));
        const Float4 limited = c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
        y = v + amount * ((post_start + post_step * k) * limited - v);
    };
    for (size_t i = 0; i < kBlockSize; i += 4)
    {
        Float4 d0, d1, y0, y1;
        finish (i, d0, y0);
        finish (i + 2, d1, y1);
        // Channel a's term first, as two single-channel passes would add them.
        const Float4 s = simd::Load4 (sum + i) + __builtin_shufflevector (d0, d1, 0, 2, 4, 6);
        simd::Store4 (sum + i, s + __builtin_shufflevector (d0, d1, 1, 3, 5, 7));
        simd::Store4 (out_a + i, __builtin_shufflevector (y0, y1, 0, 2, 4, 6));
        simd::Store4 (out_b + i, __builtin_shufflevector (y0, y1, 1, 3, 5, 7));
    }
    a.drive_ = drive_a;
    b.drive_ = drive_b;
    a.pre_gain_ = pre_a;
    b.pre_gain_ = pre_b;
    a.post_gain_ = post_a;
    b.post_gain_ = post_b;
}

void SaturatingAmplifier::Finish (float drive, float amount, float* __restrict out, float* __restrict sum)
{
    // Ramps are written as start + step * (i + 1): the same 60 equal steps,
    // without a loop-carried sum.
    constexpr float kSteps = static_cast<float> (kBlockSize);
    const float pre = PreGain (drive);
    const float post = PostGain (drive, pre);
    const float drive_start = drive_, pre_start = pre_gain_, post_start = post_gain_;
    const float drive_step = (drive - drive_start) / kSteps;
    const float pre_step = (pre - pre_start) / kSteps;
    const float post_step = (post - post_start) / kSteps;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const float k = kRamp.k[i];
        const float x = out[i] * (gate_[i] <= 0.0001f ? gate_[i] * 10000.0f : 1.0f);
        sum[i] += x * (drive_start + drive_step * k);
        const float v = (pre_start + pre_step * k) * x;
        // SoftLimit reaches exactly 1 at 3, so clamping first is the same curve.
        const float c = v < -3.0f ? -3.0f : v > 3.0f ? 3.0f : v;
        const float limited = c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
        out[i] = v + amount * ((post_start + post_step * k) * limited - v);
    }
    drive_ = drive;
    pre_gain_ = pre;
    post_gain_ = post;
}
} // namespace lumen
