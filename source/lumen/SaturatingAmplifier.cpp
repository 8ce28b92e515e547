#include "lumen/SaturatingAmplifier.h"

#include "lumen/SoftLimit.h"

namespace lumen
{
void SaturatingAmplifier::Init()
{
    envelope_ = 0.0f;
    drive_ = 0.0f;
    post_gain_ = 0.0f;
    pre_gain_ = 0.0f;
}

void SaturatingAmplifier::Process (float drive, float amount, const int16_t* in, float* out, float* sum)
{
    constexpr size_t kStride = sizeof (ShortFrame) / sizeof (int16_t);
    const float drive_step = (drive - drive_) / static_cast<float> (kBlockSize);
    // The states live in locals over the loops: out and sum could alias the
    // members, which would force a store and reload on every sample.
    float envelope = envelope_;
    float drive_state = drive_;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        float x = static_cast<float> (in[i * kStride]) / 32768.0f;
        const float error = x * x - envelope;
        envelope += error * (error > 0.0f ? 0.1f : 0.0001f);
        if (envelope <= 0.0001f)
            x *= envelope * 10000.0f;
        out[i] = x;
        drive_state += drive_step;
        sum[i] += x * drive_state;
    }
    envelope_ = envelope;
    drive_ = drive_state;

    const float d = drive;
    const float d3 = d * d * d;
    const float pre = 24.0f * d3 * d3 * d - 0.5f * d3 + 0.5f * d;
    const float y = (2.0f - d) * d * (pre - 0.33f) + 0.33f;
    const float post = 1.0f / SoftLimit (y);

    const float pre_step = (pre - pre_gain_) / static_cast<float> (kBlockSize);
    const float post_step = (post - post_gain_) / static_cast<float> (kBlockSize);
    float pre_gain = pre_gain_;
    float post_gain = post_gain_;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        pre_gain += pre_step;
        post_gain += post_step;
        const float v = pre_gain * out[i];
        out[i] = v + amount * (post_gain * SoftLimit (v) - v);
    }
    pre_gain_ = pre_gain;
    post_gain_ = post_gain;
}
} // namespace lumen
