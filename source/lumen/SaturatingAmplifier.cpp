#include "lumen/SaturatingAmplifier.h"

#include "lumen/Float4.h"
#include "lumen/SoftLimit.h"

namespace lumen
{
namespace
{
using simd::Float4;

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

// One channel's block ramps and gains, as the vector pass uses them.
struct Stage
{
    Float4 drive_start, drive_step, pre_start, pre_step, post_start, post_step, amount;
};

constexpr size_t kGroup = 4; // samples per vector
constexpr size_t kGroups = kBlockSize / kGroup;
static_assert (kBlockSize % kGroup == 0, "the vector pass leaves no tail");

// Gate, drive sum and saturation of samples 4g .. 4g + 3 of one channel.
// Ramps are start + step * (i + 1): the same 60 equal steps, without a
// loop-carried sum.
template <bool kSteady>
inline void FinishGroup (const Stage& s, size_t g, const float* gate, float* out, float* sum)
{
    // At rest every ramp is its start, step * k adding exact zeros.
    const float k0 = static_cast<float> (g * kGroup + 1);
    const Float4 k = kSteady ? Float4 {} : Float4 { k0, k0 + 1.0f, k0 + 2.0f, k0 + 3.0f };
    const Float4 e = simd::Load4 (gate + g * kGroup);
    const Float4 x = simd::Load4 (out + g * kGroup)
                     * simd::Select4 (e <= 0.0001f, e * 10000.0f, simd::Splat4 (1.0f));
    simd::Store4 (sum + g * kGroup, simd::Load4 (sum + g * kGroup) + x * (s.drive_start + s.drive_step * k));
    const Float4 v = (s.pre_start + s.pre_step * k) * x;
    // SoftLimit reaches exactly 1 at 3, so clamping first is the same curve.
    const Float4 c = simd::Min4 (simd::Max4 (v, simd::Splat4 (-3.0f)), simd::Splat4 (3.0f));
    const Float4 limited = c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
    simd::Store4 (out + g * kGroup, v + s.amount * ((s.post_start + s.post_step * k) * limited - v));
}
} // namespace

void SaturatingAmplifier::Init()
{
    envelope_ = 0.0f;
    drive_ = 0.0f;
    post_gain_ = 0.0f;
    pre_gain_ = 0.0f;
}

// The gate envelopes are the one serial part: a few cycles of latency per
// sample, during which the processor would otherwise idle. So the vector
// pass over each group of four samples runs two groups behind the envelope,
// on gates that are long computed, and fills that latency; run directly after
// each envelope step it would wait on it and crowd the chain out instead.
// Both candidate updates are computed and one is picked by mask: nothing
// branches on the signal. Channels share lanes of one register.
template <size_t kChannels>
void SaturatingAmplifier::Run (SaturatingAmplifier* const* amps, const float* drive, const float* amount,
                               const int16_t* in, float* const* out, float* sum)
{
    constexpr size_t kStride = sizeof (ShortFrame) / sizeof (int16_t);
    constexpr float kSteps = static_cast<float> (kBlockSize);
    Stage stage[kChannels];
    float pre[kChannels], post[kChannels];
    Float4 envelope {};
    for (size_t c = 0; c < kChannels; ++c)
    {
        const SaturatingAmplifier& a = *amps[c];
        for (size_t i = 0; i < kBlockSize; ++i)
            out[c][i] = static_cast<float> (in[i * kStride + c]) / 32768.0f;
        pre[c] = PreGain (drive[c]);
        post[c] = PostGain (drive[c], pre[c]);
        stage[c] = Stage { simd::Splat4 (a.drive_),
                           simd::Splat4 ((drive[c] - a.drive_) / kSteps),
                           simd::Splat4 (a.pre_gain_),
                           simd::Splat4 ((pre[c] - a.pre_gain_) / kSteps),
                           simd::Splat4 (a.post_gain_),
                           simd::Splat4 ((post[c] - a.post_gain_) / kSteps),
                           simd::Splat4 (amount[c]) };
        envelope[c] = a.envelope_;
    }

    bool steady = true;
    for (size_t c = 0; c < kChannels; ++c)
        steady = steady && amps[c]->drive_ == drive[c] && amps[c]->pre_gain_ == pre[c] && amps[c]->post_gain_ == post[c];

    constexpr size_t kLag = 2;
    for (size_t g = 0; g < kGroups + kLag; ++g)
    {
        if (g < kGroups)
            for (size_t i = g * kGroup; i < (g + 1) * kGroup; ++i)
            {
                Float4 x {};
                for (size_t c = 0; c < kChannels; ++c)
                    x[c] = out[c][i];
                const Float4 power = x * x;
                const Float4 attack = envelope * (1.0f - 0.1f) + power * 0.1f;
                const Float4 release = envelope * (1.0f - 0.0001f) + power * 0.0001f;
                envelope = simd::Select4 (power > envelope, attack, release);
                for (size_t c = 0; c < kChannels; ++c)
                    amps[c]->gate_[i] = envelope[c];
            }
        if (g >= kLag)
            for (size_t c = 0; c < kChannels; ++c)
            {
                if (steady)
                    FinishGroup<true> (stage[c], g - kLag, amps[c]->gate_, out[c], sum);
                else
                    FinishGroup<false> (stage[c], g - kLag, amps[c]->gate_, out[c], sum);
            }
    }

    for (size_t c = 0; c < kChannels; ++c)
    {
        SaturatingAmplifier& a = *amps[c];
        a.envelope_ = envelope[c];
        a.drive_ = drive[c];
        a.pre_gain_ = pre[c];
        a.post_gain_ = post[c];
    }
}

void SaturatingAmplifier::Process (float drive, float amount, const int16_t* in, float* out, float* sum)
{
    SaturatingAmplifier* const amps[1] = { this };
    float* const outs[1] = { out };
    Run<1> (amps, &drive, &amount, in, outs, sum);
}

void SaturatingAmplifier::ProcessPair (SaturatingAmplifier& a, SaturatingAmplifier& b, float drive_a,
                                       float amount_a, float drive_b, float amount_b, const ShortFrame* in,
                                       float* out_a, float* out_b, float* sum)
{
    SaturatingAmplifier* const amps[2] = { &a, &b };
    const float drives[2] = { drive_a, drive_b }, amounts[2] = { amount_a, amount_b };
    float* const outs[2] = { out_a, out_b };
    Run<2> (amps, drives, amounts, &in[0].l, outs, sum);
}
} // namespace lumen
