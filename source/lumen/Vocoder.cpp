#include "lumen/Vocoder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "lumen/SoftLimit.h"
#include "lumenkit/Units.h"

namespace lumen
{
namespace
{
// Envelope followers sit at 80 Hz for the lowest band and rise by a third of
// an octave per band.
constexpr float kFollowerBase = 80.0f;
constexpr float kFollowerStep = 1.2599f;

// sqrt(20): restores the level lost by splitting the signal into 20 bands.
constexpr float kBandMakeUp = 4.472136f;
} // namespace

void Vocoder::Init()
{
    modulator_bank_.Init (static_cast<float> (kEngineRate));
    carrier_bank_.Init (static_cast<float> (kEngineRate));
    for (size_t i = 0; i < kNumBands; ++i)
    {
        follower_[i] = Follower { 0.1f, 0.1f, 0.0f, 0.0f, 0.0f };
        rate_[i] = kFollowerBase * static_cast<float> (std::pow (kFollowerStep, static_cast<float> (i)))
                   / modulator_bank_.band (i).sample_rate;
        gain_b_[i] = 0.0f;
        gain_a_[i] = 0.0f;
        std::fill (std::begin (envelope_[i]), std::end (envelope_[i]), 0.0f);
    }
    limiter_envelope_ = 0.5f;
    up_4_.Init();
    up_3_.Init();
    std::fill (std::begin (sum_32k_), std::end (sum_32k_), 0.0f);
}

void Vocoder::Process (float algorithm, float timbre, const float* modulator, const float* carrier, float* out)
{
    // The top quarter of the knob slows the followers by up to 80 semitones
    // and finally stops them.
    float x = (algorithm - 0.75f) * 4.0f;
    x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    const float z = x * (2.0f - x);
    const float rate_scale = lumenkit::SemitonesToRatio (-80.0f * z);
    const bool freeze = z > 0.995f;

    modulator_bank_.Analyze (modulator, kBlockSize);
    carrier_bank_.Analyze (carrier, kBlockSize);

    FollowEnvelopes (rate_scale, freeze);
    ApplyGains (timbre);
    Synthesize (out);
    Limit (out);
}

void Vocoder::FollowEnvelopes (float rate_scale, bool freeze)
{
    for (size_t i = 0; i < kNumBands; ++i)
    {
        Follower& follower = follower_[i];
        const FilterBank::Band& band = modulator_bank_.band (i);
        const float t = rate_[i] * rate_scale;
        follower.attack = 2.0f * t;
        follower.release = 0.5f * t;
        follower.freeze = freeze ? 1.0f : 0.0f;
        const float attack = freeze ? 0.0f : follower.attack;
        const float release = freeze ? 0.0f : follower.release;

        float envelope = follower.envelope;
        float peak = 0.0f;
        float* envelopes = envelope_[i];
        for (size_t n = 0; n < band.size; ++n)
        {
            const float e = std::fabs (kBandMakeUp * band.samples[n]);
            envelope += (e - envelope) * (e > envelope ? attack : release);
            envelopes[n] = envelope;
            peak = std::max (peak, envelope);
        }
        follower.envelope = envelope;
        follower.level += (peak - follower.level) * (peak > follower.level ? 0.5f : 0.1f);
    }
}

void Vocoder::ApplyGains (float timbre)
{
    // Away from the centre of timbre the carrier bands follow the slower band
    // levels of modulator bands shifted by up to two octaves either way.
    const float y = std::fabs (2.0f * timbre - 1.0f);
    const float w = y * (2.0f - y);
    const float s = w * (2.0f - w);
    const float shift = 4.0f * lumenkit::SemitonesToRatio (-48.0f * timbre);
    constexpr float kTopPosition = 18.9999f;

    for (size_t i = 0; i < kNumBands; ++i)
    {
        const float q = static_cast<float> (i) * shift;
        const float position = q < 0.0f ? 0.0f : q > kTopPosition ? kTopPosition : q;
        const auto j = static_cast<size_t> (position);
        const float f = position - static_cast<float> (j);
        float level = follower_[j].level + f * (follower_[j + 1].level - follower_[j].level);
        // Bands mapped beyond the top fade out the further they land.
        if (q > kTopPosition)
            level /= q - 17.9999f;

        const float b = s * level;
        const float a = 1.0f - s;
        FilterBank::Band& band = carrier_bank_.band (i);
        const float count = static_cast<float> (band.size);
        const float b_step = (b - gain_b_[i]) / count;
        const float a_step = (a - gain_a_[i]) / count;
        const float* envelopes = envelope_[i];
        for (size_t n = 0; n < band.size; ++n)
        {
            const float k = static_cast<float> (n);
            band.samples[n] *= (gain_b_[i] + k * b_step) + (gain_a_[i] + k * a_step) * envelopes[n];
        }
        gain_b_[i] = b;
        gain_a_[i] = a;
    }
}

void Vocoder::Synthesize (float* out)
{
    // Each group's sum is brought up to the next group's rate once, then that
    // group's bands are added on top of it.
    float sum_8k[kBlockSize / 12] = {};
    float* sums[FilterBank::kNumGroups] = { sum_8k, sum_32k_, out };
    std::fill (out, out + kBlockSize, 0.0f);

    int32_t group = 0;
    for (size_t i = 0; i < kNumBands; ++i)
    {
        const int32_t band_group = carrier_bank_.band (i).group;
        while (group < band_group)
        {
            if (group == 0)
                up_4_.Process (sum_8k, sum_32k_, kBlockSize / 12);
            else
                up_3_.Process (sum_32k_, out, kBlockSize / 3);
            ++group;
        }
        carrier_bank_.AddDelayed (i, sums[group]);
    }
}

void Vocoder::Limit (float* out)
{
    float envelope = limiter_envelope_;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        float x = 1.6f * out[n];
        const float level = std::fabs (x);
        envelope += (level - envelope) * (level > envelope ? 0.05f : 0.00002f);
        if (envelope > 1.0f)
            x /= envelope;
        x *= 0.8f;
        out[n] = SoftLimitUnclamped (x);
    }
    limiter_envelope_ = envelope;
}
} // namespace lumen
