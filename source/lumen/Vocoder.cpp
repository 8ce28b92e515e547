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
    FollowGroup<16> (0, rate_scale, freeze);
    FollowGroup<8> (1, rate_scale, freeze);
    FollowGroup<1> (2, rate_scale, freeze);
}

// The followers of one group side by side: each is a chain of dependent
// operations per sample, so the bands of a rate run as lanes of one loop.
template <size_t lanes>
void Vocoder::FollowGroup (size_t group, float rate_scale, bool freeze)
{
    const FilterBank::GroupView g = modulator_bank_.group (group);
    float attack[lanes], release[lanes], envelope[lanes], peak[lanes];
    for (size_t l = 0; l < lanes; ++l)
    {
        attack[l] = release[l] = envelope[l] = peak[l] = 0.0f;
        if (l >= g.num_bands)
            continue;
        Follower& follower = follower_[g.first_band + l];
        const float t = rate_[g.first_band + l] * rate_scale;
        follower.attack = 2.0f * t;
        follower.release = 0.5f * t;
        follower.freeze = freeze ? 1.0f : 0.0f;
        attack[l] = freeze ? 0.0f : follower.attack;
        release[l] = freeze ? 0.0f : follower.release;
        envelope[l] = follower.envelope;
    }

    float envelopes[kBlockSize][lanes];
    for (size_t n = 0; n < g.size; ++n)
    {
#pragma GCC unroll 1
        for (size_t l = 0; l < lanes; ++l)
        {
            const float e = std::fabs (kBandMakeUp * g.samples[n][l]);
            envelope[l] += (e - envelope[l]) * (e > envelope[l] ? attack[l] : release[l]);
            envelopes[n][l] = envelope[l];
            peak[l] = peak[l] < envelope[l] ? envelope[l] : peak[l];
        }
    }

    for (size_t l = 0; l < g.num_bands; ++l)
    {
        const size_t i = g.first_band + l;
        Follower& follower = follower_[i];
        follower.envelope = envelope[l];
        follower.level += (peak[l] - follower.level) * (peak[l] > follower.level ? 0.5f : 0.1f);
        for (size_t n = 0; n < g.size; ++n)
            envelope_[i][n] = envelopes[n][l];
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
        const float b_old = gain_b_[i];
        const float a_old = gain_a_[i];
        float* samples = band.samples;
        // A signed counter: its conversion to float has a vector instruction.
        const auto size = static_cast<int32_t> (band.size);
        for (int32_t n = 0; n < size; ++n)
        {
            const float k = static_cast<float> (n);
            samples[n] *= (b_old + k * b_step) + (a_old + k * a_step) * envelopes[n];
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
