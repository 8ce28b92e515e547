#include "lumen/Vocoder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>

#include "lumen/SoftLimit.h"
#include "lumenkit/Units.h"

namespace lumen
{
using namespace simd;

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
    }
    std::memset (envelope_8k_, 0, sizeof (envelope_8k_));
    std::memset (envelope_32k_, 0, sizeof (envelope_32k_));
    std::memset (envelope_96k_, 0, sizeof (envelope_96k_));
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

    FilterBank::AnalyzePair (modulator_bank_, modulator, carrier_bank_, carrier);

    FollowEnvelopes (rate_scale, freeze);
    ApplyGains (timbre);
    Synthesize (out);
    Limit (out);
}

void Vocoder::FollowEnvelopes (float rate_scale, bool freeze)
{
    FollowGroup<16> (0, rate_scale, freeze, &envelope_8k_[0][0]);
    FollowGroup<8> (1, rate_scale, freeze, &envelope_32k_[0][0]);
    FollowGroup<1> (2, rate_scale, freeze, envelope_96k_);
}

// The followers of one group side by side: each is a chain of dependent
// operations per sample, so the bands of a rate run as lanes of one loop,
// reading the bank's group view and writing the envelopes in its layout.
template <size_t lanes>
void Vocoder::FollowGroup (size_t group, float rate_scale, bool freeze, float* envelopes)
{
    const FilterBank::GroupView g = modulator_bank_.group (group);
    assert (g.stride == lanes);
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

    for (size_t n = 0; n < g.size; ++n)
    {
#pragma GCC unroll 1
        for (size_t l = 0; l < lanes; ++l)
        {
            const float e = std::fabs (kBandMakeUp * g.samples[n * lanes + l]);
            envelope[l] += (e - envelope[l]) * (e > envelope[l] ? attack[l] : release[l]);
            envelopes[n * lanes + l] = envelope[l];
            peak[l] = peak[l] < envelope[l] ? envelope[l] : peak[l];
        }
    }

    for (size_t l = 0; l < g.num_bands; ++l)
    {
        Follower& follower = follower_[g.first_band + l];
        follower.envelope = envelope[l];
        follower.level += (peak[l] - follower.level) * (peak[l] > follower.level ? 0.5f : 0.1f);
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

    float b_new[kNumBands], a_new[kNumBands];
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
        b_new[i] = s * level;
        a_new[i] = 1.0f - s;
    }

    // Carrier band i, sample n: times b + a envelope_i[n], the pair ramping
    // from the last block's. Run across the bands of a group in its layout.
    float* const envelopes[FilterBank::kNumGroups] = { &envelope_8k_[0][0], &envelope_32k_[0][0], envelope_96k_ };
    for (size_t group = 0; group < FilterBank::kNumGroups; ++group)
    {
        const FilterBank::GroupView g = carrier_bank_.group (group);
        constexpr size_t kMaxLanes = 16;
        float b_old[kMaxLanes] = {}, a_old[kMaxLanes] = {}, b_step[kMaxLanes] = {}, a_step[kMaxLanes] = {};
        const float count = static_cast<float> (g.size);
        for (size_t l = 0; l < g.num_bands; ++l)
        {
            const size_t i = g.first_band + l;
            b_old[l] = gain_b_[i];
            a_old[l] = gain_a_[i];
            b_step[l] = (b_new[i] - gain_b_[i]) / count;
            a_step[l] = (a_new[i] - gain_a_[i]) / count;
            gain_b_[i] = b_new[i];
            gain_a_[i] = a_new[i];
        }
        const float* envelope = envelopes[group];
        float* samples = g.samples;
        const size_t lanes = g.stride;
        // A signed counter: its conversion to float has a vector instruction.
        const auto size = static_cast<int32_t> (g.size);
        for (int32_t n = 0; n < size; ++n)
        {
            const float k = static_cast<float> (n);
            float* row = samples + static_cast<size_t> (n) * lanes;
            const float* e = envelope + static_cast<size_t> (n) * lanes;
            for (size_t l = 0; l < lanes; ++l)
                row[l] *= (b_old[l] + k * b_step[l]) + (a_old[l] + k * a_step[l]) * e[l];
        }
    }
}

void Vocoder::Synthesize (float* out)
{
    // Each group's sum is brought up to the next group's rate once, then that
    // group's bands are added on top of it. The 8 kHz bands have no
    // compensation delay: their sum is the sum across each row of the view.
    const FilterBank::GroupView low = carrier_bank_.group (0);
    float sum_8k[kBlockSize / 12];
    for (size_t n = 0; n < low.size; ++n)
    {
        const float* row = low.samples + n * low.stride;
        sum_8k[n] = Sum4 ((Load4 (row) + Load4 (row + 4)) + (Load4 (row + 8) + Load4 (row + 12)));
    }
    up_4_.Process (sum_8k, sum_32k_, kBlockSize / 12);
    carrier_bank_.AddGroupDelayed (1, sum_32k_);
    up_3_.Process (sum_32k_, out, kBlockSize / 3);
    carrier_bank_.AddGroupDelayed (2, out);
}

void Vocoder::Limit (float* out)
{
    // The envelope is the one serial chain: it runs alone, written as the
    // blend of the old value and the level, so each step waits on a multiply
    // and an add rather than a subtract, a multiply and an add. The gain and
    // the curve then run over the block as straight loops.
    float envelope = limiter_envelope_;
    float envelopes[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float level = std::fabs (1.6f * out[n]);
        const float attack = envelope * 0.95f + level * 0.05f;
        const float release = envelope * 0.99998f + level * 0.00002f;
        envelope = level > envelope ? attack : release;
        envelopes[n] = envelope;
    }
    limiter_envelope_ = envelope;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        float x = 1.6f * out[n];
        x = envelopes[n] > 1.0f ? x / envelopes[n] : x;
        x *= 0.8f;
        out[n] = SoftLimitUnclamped (x);
    }
}
} // namespace lumen
