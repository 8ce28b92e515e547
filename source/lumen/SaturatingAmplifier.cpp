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
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        float x = static_cast<float> (in[i * kStride]) / 32768.0f;
        const float error = x * x - envelope_;
        envelope_ += error * (error > 0.0f ? 0.1f : 0.0001f);
        if (envelope_ <= 0.0001f)
            x *= envelope_ * 10000.0f;
        out[i] = x;
        drive_ += drive_step;
        sum[i] += x * drive_;
    }

    const float d = drive;
    const float d3 = d * d * d;
    const float pre = 24.0f * d3 * d3 * d - 0.5f * d3 + 0.5f * d;
    const float y = (2.0f - d) * d * (pre - 0.33f) + 0.33f;
    const float post = 1.0f / SoftLimit (y);

    const float pre_step = (pre - pre_gain_) / static_cast<float> (kBlockSize);
    const float post_step = (post - post_gain_) / static_cast<float> (kBlockSize);
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        pre_gain_ += pre_step;
        post_gain_ += post_step;
        const float v = pre_gain_ * out[i];
        out[i] = v + amount * (post_gain_ * SoftLimit (v) - v);
    }
}
} // namespace lumen
