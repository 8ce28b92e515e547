#include "lumen/SaturatingAmplifier.h"

#include "lumen/SoftLimit.h"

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
    return power > envelope ? attack : release;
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
    float envelope_a = a.envelope_, envelope_b = b.envelope_;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        out_a[i] = static_cast<float> (in[i].l) / 32768.0f;
        out_b[i] = static_cast<float> (in[i].r) / 32768.0f;
        envelope_a = NextEnvelope (envelope_a, out_a[i]);
        envelope_b = NextEnvelope (envelope_b, out_b[i]);
        a.gate_[i] = envelope_a;
        b.gate_[i] = envelope_b;
    }
    a.envelope_ = envelope_a;
    b.envelope_ = envelope_b;
    a.Finish (drive_a, amount_a, out_a, sum);
    b.Finish (drive_b, amount_b, out_b, sum);
}

void SaturatingAmplifier::Finish (float drive, float amount, float* __restrict out, float* __restrict sum)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    for (size_t i = 0; i < kBlockSize; ++i)
        out[i] *= gate_[i] <= 0.0001f ? gate_[i] * 10000.0f : 1.0f;

    // Ramps are written as start + step * (i + 1): the same 60 equal steps,
    // without a loop-carried sum.
    const float drive_start = drive_;
    const float drive_step = (drive - drive_start) / kSteps;
    for (size_t i = 0; i < kBlockSize; ++i)
        sum[i] += out[i] * (drive_start + drive_step * kRamp.k[i]);
    drive_ = drive;

    const float d = drive;
    const float d3 = d * d * d;
    const float pre = 24.0f * d3 * d3 * d - 0.5f * d3 + 0.5f * d;
    const float y = (2.0f - d) * d * (pre - 0.33f) + 0.33f;
    const float post = 1.0f / SoftLimit (y);

    const float pre_start = pre_gain_, post_start = post_gain_;
    const float pre_step = (pre - pre_start) / kSteps;
    const float post_step = (post - post_start) / kSteps;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const float k = kRamp.k[i];
        const float v = (pre_start + pre_step * k) * out[i];
        // SoftLimit reaches exactly 1 at 3, so clamping first is the same curve.
        const float c = v < -3.0f ? -3.0f : v > 3.0f ? 3.0f : v;
        const float limited = c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
        out[i] = v + amount * ((post_start + post_step * k) * limited - v);
    }
    pre_gain_ = pre;
    post_gain_ = post;
}
} // namespace lumen
