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

void SaturatingAmplifier::Process (float drive, float amount, const int16_t* __restrict in, float* __restrict out,
                                   float* __restrict sum)
{
    constexpr size_t kStride = sizeof (ShortFrame) / sizeof (int16_t);
    constexpr float kSteps = static_cast<float> (kBlockSize);

    // The gate's envelope is a serial recursion. Both candidate updates,
    // (1 - c) env + c x² for the attack and the release coefficient, are
    // computed side by side and one is selected, which keeps the dependent
    // chain short; everything else runs as straight block loops the compiler
    // can vectorise.
    float envelope = envelope_;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const float x = static_cast<float> (in[i * kStride]) / 32768.0f;
        const float power = x * x;
        const float attack = envelope * (1.0f - 0.1f) + power * 0.1f;
        const float release = envelope * (1.0f - 0.0001f) + power * 0.0001f;
        envelope = power > envelope ? attack : release;
        out[i] = x;
        gate_[i] = envelope;
    }
    for (size_t i = 0; i < kBlockSize; ++i)
        out[i] *= gate_[i] <= 0.0001f ? gate_[i] * 10000.0f : 1.0f;
    envelope_ = envelope;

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
